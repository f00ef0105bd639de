#include "core/platform/directory.h"

#include <QFile>

#include <algorithm>
#include <filesystem>

namespace zembrit {

namespace {

enum class Wanted { Files, Folders };

DirectoryListing list(const QString &path, Wanted wanted)
{
    namespace fs = std::filesystem;
    DirectoryListing result;
    std::error_code ec;
    fs::directory_iterator it(fs::path(QFile::encodeName(path).toStdString()), ec);
    if (ec) {
        result.error = QString::fromLocal8Bit(ec.message());
        return result;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (name.empty() || name.front() == '.')
            continue;
        std::error_code typeError;
        const bool match = wanted == Wanted::Files ? it->is_regular_file(typeError)
                                                   : it->is_directory(typeError);
        if (match)
            result.names.append(QFile::decodeName(QByteArray::fromStdString(name)));
    }
    if (ec) {
        result.names.clear();
        result.error = QString::fromLocal8Bit(ec.message());
        return result;
    }
    sortNames(result.names);
    return result;
}

} // namespace

void sortNames(QStringList &names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
}

DirectoryListing listFiles(const QString &path)
{
    return list(path, Wanted::Files);
}

DirectoryListing listFolders(const QString &path)
{
    return list(path, Wanted::Folders);
}

} // namespace zembrit
