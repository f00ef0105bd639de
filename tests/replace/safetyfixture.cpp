/*
 * Builds the test texts and manages a scratch folder with its mounted volumes. makeFolder has to
 * run first in each test; mounts that succeed are remembered, and clearFolder undoes them before
 * the folder goes.
 */
#include "safetyfixture.h"

#include "core/files/testhooks.h"

#include "common/testsystem.h"

#include <QtTest>

namespace safetyfixture
{

QString backupName(Backup backup)
{
    return backup == Backup::Off      ? QStringLiteral("no back-up")
           : backup == Backup::Linked ? QStringLiteral("back-up linked")
                                      : QStringLiteral("back-up copied");
}

QByteArray textOfSize(qsizetype size, char tag)
{
    QByteArray text;
    // Adds whole lines, so the result can exceed size: 20 gives two lines of 14 bytes, 28 in all.
    for (int i = 0; text.size() < size; ++i)
        text += "line " + QByteArray::number(i) + ' ' + tag + " abc\r\n";
    return text;
}

QByteArray rewritten(QByteArray text)
{
    return text.replace("abc", "xyz");
}

void Scratch::makeFolder()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void Scratch::clearFolder()
{
    zembrit::setTestHook({});
    // Unmounting comes before the reset, since a mount point in use cannot be removed with the
    // folder.
    for (const QString &mount : std::as_const(m_mounts))
        testsystem::unmount(mount);
    m_mounts.clear();
    m_dir.reset();
}

bool Scratch::mountSmallVolume(const QString &path, qint64 size, QString &reason)
{
    if (!testsystem::mountSmallVolume(path, size, reason))
        return false;
    m_mounts.append(path);
    return true;
}

} // namespace safetyfixture
