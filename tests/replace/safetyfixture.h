#pragma once
// What the tests of a run among others share (tst_replaceconcurrency, tst_replacefaults,
// tst_replaceattributes, tst_replacetemporaries): a scratch folder per test function, small
// volumes mounted there and taken away again, the back-up kinds and the texts the rows use.
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#ifndef Q_OS_WIN
#include <QFile>
#endif

namespace safetyfixture
{

// How a back-up is made: none, a hard link of the file read (its only name), or a copy (the
// target has a second name, so a link would change with it).
enum class Backup { Off, Linked, Copied };
QString backupName(Backup backup);

// Lines of CR LF text, so that a rewrite keeps the size: "abc" becomes "xyz".
QByteArray textOfSize(qsizetype size, char tag);
QByteArray rewritten(QByteArray text);

#ifndef Q_OS_WIN
inline QByteArray encode(const QString &path)
{
    return QFile::encodeName(path);
}
#endif

// The scratch folder of one test function, and the volumes mounted in it.
class Scratch
{
protected:
    // For the test's init() and cleanup(); cleanup also takes the test hook away.
    void makeFolder();
    void clearFolder();

    QString path(const QString &name) const { return m_dir->filePath(name); }
    // A tmpfs of size bytes at path (made if need be), removed again by clearFolder; false when
    // the system refuses, with reason set.
    bool mountSmallVolume(const QString &path, qint64 size, QString &reason);

    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_mounts;
};

} // namespace safetyfixture

Q_DECLARE_METATYPE(safetyfixture::Backup)
