#include "core/platform/directory_system.h"

#include "core/platform/systemname.h"

#include <filesystem>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zembrit::detail
{

DirectoryListing listNames(const QString &path, Wanted wanted)
{
    namespace fs = std::filesystem;
    DirectoryListing result;
    std::error_code ec;
    fs::directory_iterator it(fs::path(nameToSystem(path).toStdString()), ec);
    if (ec) {
        result.error = QString::fromLocal8Bit(ec.message());
        return result;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (name.empty() || name.front() == '.') // dot entries are the hidden ones
            continue;
        std::error_code typeError;
        const bool match =
            wanted == Wanted::Files ? it->is_regular_file(typeError) : it->is_directory(typeError);
        if (match) // the name's own bytes, whatever they are: two names never become one
            result.names.append(nameFromSystem(name));
    }
    if (ec) {
        result.names.clear();
        result.error = QString::fromLocal8Bit(ec.message());
    }
    return result;
}

QString workingFolder()
{
    // getcwd's bytes as they are; QDir::currentPath() decodes them and turns a stray byte into
    // U+FFFD, which may be the name of another folder.
    if (char *path = ::getcwd(nullptr, 0)) {
        const QString name = nameFromSystem(path);
        ::free(path);
        return name;
    }
    return QStringLiteral(".");
}

bool folderAt(const QString &path)
{
    struct stat st;
    const QByteArray bytes = nameToSystem(path);
    return !bytes.isEmpty() && ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace zembrit::detail
