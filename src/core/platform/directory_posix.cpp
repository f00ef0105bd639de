#include "core/platform/directory_system.h"

#include "core/platform/systemname.h"

#include <filesystem>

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

} // namespace zembrit::detail
