#pragma once
// zembrit --undo FOLDER: the folder's last run undone from the command line, reported as a run
// is (a line a file, the count last).
#include <QString>

namespace zembrit
{

// Undoes the last run in folder (a path as given); the exit status as a run's: 0 when every
// file was put back, 1 when a file was left as it is or there was nothing to undo, 128 plus the
// signal's number when stopped.
int undoCommand(const QString &folder);

} // namespace zembrit
