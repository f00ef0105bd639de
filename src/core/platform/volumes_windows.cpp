#include "core/platform/volumes_system.h"

#include <windows.h>

namespace zembrit::detail
{

// Every drive letter in use, named "C:" as Windows names drives; a drive is ready when its
// volume answers (a drive without a medium, or a lost network drive, does not).
QList<Volume> systemVolumes()
{
    QList<Volume> result;
    // No "insert a disk" box from the system while we ask an empty drive.
    DWORD oldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    const DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        if (!(drives & (DWORD(1) << letter)))
            continue;
        const wchar_t root[] = {wchar_t(L'A' + letter), L':', L'\\', L'\0'};
        ULARGE_INTEGER freeBytes;
        const bool ready = GetDiskFreeSpaceExW(root, &freeBytes, nullptr, nullptr) != 0;
        result.append(Volume{QString::fromWCharArray(root, 2), ready});
    }
    SetThreadErrorMode(oldMode, nullptr);
    return result;
}

} // namespace zembrit::detail
