#pragma once
// The program's own folder and version.
#include <QString>

namespace zembrit {

struct ProgramVersion {
    int major = ZEMBRIT_VERSION_MAJOR;
    int minor = ZEMBRIT_VERSION_MINOR;
    int revision = ZEMBRIT_VERSION_TWEAK; // the fourth field: 1.0.0.2 has revision 2
};

ProgramVersion programVersion();

// The folder that holds the executable; the filter list file lives there while it can be
// written (see programFilterFile()).
QString programFolder();

} // namespace zembrit
