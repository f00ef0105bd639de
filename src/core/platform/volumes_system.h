#pragma once
// The system half of volumes.h: one file per system (volumes_posix.cpp, volumes_windows.cpp),
// chosen in src/core/CMakeLists.txt.
#include "core/platform/volumes.h"

namespace zembrit::detail
{

// The system's drives, in the order the drive list shows them: on Linux the mount table's
// rows through drivesFromMountTable, on Windows the drive letters.
QList<Volume> systemVolumes();

} // namespace zembrit::detail
