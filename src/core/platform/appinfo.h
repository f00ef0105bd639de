#pragma once
// The program's own folder and version.
#include <QString>

namespace zembrit
{

struct ProgramVersion {
    int major = ZEMBRIT_VERSION_MAJOR;
    int minor = ZEMBRIT_VERSION_MINOR;
    int revision = ZEMBRIT_VERSION_TWEAK; // the fourth field: 1.0.0.2 has revision 2
};

ProgramVersion programVersion();

// The folder that holds the executable; the filter list file lives there while it can be
// written (see programFilterFile()).
QString programFolder();

// The system halves (appinfo_posix.cpp, appinfo_windows.cpp):
// whether this user may make files in the folder (on Windows its access rules decide, which
// Qt's own check leaves aside: "C:\Program Files" is no read-only folder by its attributes);
bool folderWritable(const QString &folder);
// the user's own folder for the program's settings: the configuration folder
// (~/.config/zembrit), on Windows the user's %APPDATA%\zembrit.
QString userSettingsFolder();

} // namespace zembrit
