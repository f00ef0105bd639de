// What a new file keeps of the old one, on Windows (systemkeep.h).
#include "core/files/systemkeep.h"

#include <windows.h>

namespace zembrit::sys
{

SystemError setModified(qintptr file, qint64 modified)
{
    FILETIME time;
    time.dwLowDateTime = DWORD(quint64(modified) & 0xffffffffu);
    time.dwHighDateTime = DWORD(quint64(modified) >> 32);
    if (SetFileTime(reinterpret_cast<HANDLE>(file), nullptr, nullptr, &time))
        return {};
    return SystemError::fromCode(int(GetLastError()));
}

SystemError checkCanGiveOwner(const OpenFolder &, quint32, quint32)
{
    return {}; // a new file is this user's, as the file read is taken to be (system_windows.cpp)
}

} // namespace zembrit::sys
