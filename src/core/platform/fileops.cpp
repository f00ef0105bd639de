/*
 * Joins and tests paths, makes folders and copies files; the calls that change the disk return the
 * reason for a failure, or an empty string on success. makeFolderPath climbs to the nearest
 * existing folder, then has makeFolder build each missing level on the way back.
 */
#include "core/platform/fileops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace zembrit
{

QString joinPath(const QString &directory, const QString &name)
{
    if (directory.isEmpty())
        return name;
    const QChar last = directory.back();
    if (last == u'/' || last == QDir::separator())
        return directory + name;
    return directory + QDir::separator() + name;
}

QString displayPath(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool ordinaryFileExists(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isHidden();
}

QString makeFolder(const QString &path)
{
    // QDir::mkdir does not say why it failed; the system does.
    std::error_code ec;
#ifdef Q_OS_WIN
    std::filesystem::create_directory(std::filesystem::path(path.toStdWString()), ec);
#else
    std::filesystem::create_directory(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                      ec);
#endif
    // An error does not count when the folder is there after all, for instance because another
    // program made it first.
    if (ec && !QFileInfo(path).isDir())
        return QString::fromLocal8Bit(ec.message());
    return QString();
}

QString makeFolderPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QString();
    const QString parent = info.absolutePath();
    // A root is its own parent, which ends the recursion. With only /a present, /a/b/c makes /a/b
    // first, then /a/b/c.
    if (parent != info.absoluteFilePath()) {
        const QString reason = makeFolderPath(parent);
        if (!reason.isEmpty())
            return reason;
    }
    return makeFolder(path);
}

QString copyFileOver(const QString &source, const QString &destination)
{
    const QFileInfo old(destination);
    // QFile::copy refuses to overwrite, so the old entry has to go first. A dangling link needs
    // isSymLink(), since exists() follows the link and finds nothing.
    if (old.exists() || old.isSymLink()) {
        QFile oldFile(destination);
        if (!oldFile.remove())
            return oldFile.errorString();
    }
    QFile file(source);
    if (!file.copy(destination))
        return file.errorString();
    return QString();
}

} // namespace zembrit
