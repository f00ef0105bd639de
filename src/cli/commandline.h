#pragma once
// The program without its window: the same run, from a shell, a script or a build step, over
// SSH on a machine with no display.
//   zembrit --find TEXT --replace TEXT [--no-backup] [--filter] PATH...

namespace zembrit
{

// Runs the command line and gives the exit status: 0 when every file was changed or had
// nothing to change, 1 when a file was left as it was or failed, 2 for a usage error, 128 plus
// the signal's number when Ctrl+C or SIGTERM stopped the run. Makes its own QCoreApplication:
// no display is ever needed.
int commandLineMain(int argc, char *argv[]);

} // namespace zembrit
