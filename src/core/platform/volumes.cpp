#include "core/platform/volumes.h"

#include "core/platform/fileops.h"

#include <QDir>
#include <QHash>
#include <QStorageInfo>

#include <algorithm>

namespace zembrit {

namespace {

bool isPseudo(const QStorageInfo &info)
{
    static const QList<QByteArray> pseudoTypes = {
        "proc",  "sysfs",    "devpts",    "cgroup",  "cgroup2",    "mqueue",  "debugfs",
        "tracefs", "securityfs", "pstore", "bpf",  "autofs",     "hugetlbfs", "configfs",
        "fusectl", "binfmt_misc", "devtmpfs", "efivarfs", "nsfs", "rpc_pipefs", "selinuxfs"};
    if (pseudoTypes.contains(info.fileSystemType()))
        return true;
    const QString root = info.rootPath();
    for (const char *system : {"/proc", "/sys", "/dev", "/run"}) {
        const QString prefix = QString::fromLatin1(system);
        if (root == prefix || root.startsWith(prefix + u'/'))
            return true;
    }
    return false;
}

QList<Volume> systemVolumes()
{
    QList<Volume> result;
    for (const QStorageInfo &info : QStorageInfo::mountedVolumes()) {
        if (!info.isValid() || isPseudo(info))
            continue;
        const QString root = displayPath(info.rootPath());
        if (std::any_of(result.begin(), result.end(),
                        [&](const Volume &v) { return v.root == root; }))
            continue;
        result.append(Volume{root, info.isReady()});
    }
    return result;
}

VolumeSource &source()
{
    static VolumeSource s;
    return s;
}

QHash<QString, QString> &remembered()
{
    static QHash<QString, QString> map;
    return map;
}

bool isUnder(const QString &path, const QString &root)
{
    if (path == root)
        return true;
    if (!path.startsWith(root))
        return false;
    return root.endsWith(QDir::separator()) || root.endsWith(u'/') ||
           path.at(root.size()) == QDir::separator() || path.at(root.size()) == u'/';
}

} // namespace

QList<Volume> volumes()
{
    QList<Volume> list = source() ? source()() : systemVolumes();
    std::sort(list.begin(), list.end(),
              [](const Volume &a, const Volume &b) { return a.root < b.root; });
    return list;
}

void setVolumeSource(VolumeSource s)
{
    source() = std::move(s);
}

QString volumeRootOf(const QString &path)
{
    QString best;
    const QString clean = displayPath(path);
    for (const Volume &v : volumes()) {
        if (isUnder(clean, v.root) && v.root.size() > best.size())
            best = v.root;
    }
    return best;
}

bool volumeReady(const QString &root)
{
    for (const Volume &v : volumes()) {
        if (v.root == root)
            return v.ready;
    }
    return false;
}

void rememberDirectory(const QString &path)
{
    const QString root = volumeRootOf(path);
    if (!root.isEmpty())
        remembered().insert(root, displayPath(path));
}

QString rememberedDirectory(const QString &root)
{
    return remembered().value(root, root);
}

void forgetDirectories()
{
    remembered().clear();
}

} // namespace zembrit
