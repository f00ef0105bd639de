// What a new file keeps of the old one, on POSIX systems (systemkeep.h).
#include "core/files/systemkeep.h"

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace zembrit::sys
{

SystemError setModified(qintptr file, qint64 modified)
{
    const struct timespec times[2] = {
        {0, UTIME_OMIT}, // the access time stays as it is
        {time_t(modified / 1000000000), long(modified % 1000000000)},
    };
    return ::futimens(int(file), times) == 0 ? SystemError() : SystemError::fromCode(errno);
}

SystemError checkCanGiveOwner(const OpenFolder &folder, quint32 owner, quint32 group)
{
    // A new file is this user's, in the folder's group where the folder passes its group on.
    struct stat st = {};
    if (::fstat(int(folder.handle()), &st) != 0)
        return SystemError::fromCode(errno);
    const uid_t user = ::geteuid();
    const gid_t newGroup = (st.st_mode & S_ISGID) != 0 ? st.st_gid : ::getegid();
    if ((owner == user && group == newGroup) || user == 0)
        return {};
    // Without privilege an owner gives a file only to a group of their own, never to another
    // owner.
    if (owner != user)
        return SystemError::fromCode(EPERM);
    if (group == ::getegid())
        return {};
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(count > 0 ? count : 0));
    if (count > 0 && ::getgroups(count, groups.data()) == count) {
        for (const gid_t own : groups)
            if (own == group)
                return {};
    }
    return SystemError::fromCode(EPERM);
}

} // namespace zembrit::sys
