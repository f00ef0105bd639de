#pragma once
// The command line's side of the system: its arguments as the system gave them, its two output
// streams, and Ctrl+C. One file per system (console_posix.cpp, console_windows.cpp).
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zembrit
{

// Makes standard output and standard error usable. The Windows program is a window program,
// which starts without a console: it takes the console of whoever started it, where the streams
// are not redirected. Called before anything is written.
void openConsole();

// The arguments, the program's name first. A POSIX argument is any bytes: a path keeps them
// (as a name read from the system does, systemname.h), so every file can be named.
QStringList systemArguments(int argc, char *argv[]);

// One line to standard output or standard error, with its line end. A path in it goes out as
// the system's own bytes. What went to the other stream first stays first, even where both
// lead to one file.
void writeOutput(const QString &line);
void writeError(const QString &line);

// All of standard input, as bytes (a list of names piped in); false with the system's reason
// when it cannot be read. The Windows program, a window program, reads the handle it was given.
bool readStandardInput(QByteArray &bytes, QString &reason);

// From here on Ctrl+C (SIGINT), SIGTERM and SIGHUP (a closed terminal), on Windows Ctrl+C and
// Ctrl+Break, only ask the run to stop; a second request ends the program at once. A file past
// the size limit (SIGXFSZ) fails alone, as on a full disk.
void catchStopRequests();

// The exit status a stop request asks for (128 + its signal number: 130 for Ctrl+C, 143 for
// SIGTERM, 129 for SIGHUP, 141 for a standard output or error whose reader went away), or 0
// while none came.
int stopRequestStatus();

} // namespace zembrit
