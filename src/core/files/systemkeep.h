#pragma once
// The system's calls for what a new file keeps of the old one beyond what system.h gives it: its
// modification time, and whether it could be given the old file's owner and group at all (asked
// before anything is made, by a run that writes nothing). One file per system
// (systemkeep_posix.cpp, systemkeep_windows.cpp). Internal to src/core/replace.
#include "core/files/systemvalues.h"

namespace zembrit::sys
{

// Sets the open file's modification time to the one a FileStamp holds (its modified field, in
// the system's own steps).
SystemError setModified(qintptr file, qint64 modified);

// Whether a file made now in folder could be given owner and group (as a rewrite gives its new
// file the old one's); the system's error when it could not.
SystemError checkCanGiveOwner(const OpenFolder &folder, quint32 owner, quint32 group);

} // namespace zembrit::sys
