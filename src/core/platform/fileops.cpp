#include "core/platform/fileops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zembrit {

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
    if (QDir().mkdir(path))
        return QString();
    if (QFileInfo(path).isDir())
        return QString();
    // QDir does not say why; the parent is the usual culprit.
    const QFileInfo parent(QFileInfo(path).absolutePath());
    if (!parent.isWritable())
        return QStringLiteral("Permission denied");
    return QStringLiteral("Cannot create the folder");
}

QString makeFolderPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QString();
    const QString parent = info.absolutePath();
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
