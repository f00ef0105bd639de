#pragma once
// The undo of a folder's last run (runrecord.h): each file the run changed is put back from
// bak, where it is still exactly what the run wrote and its back-up still what the run put
// there, by the run's own commit (a new file with the file's owner, mode, ACL and attributes,
// checked and renamed into place), with the back-up's modification time; a file changed since,
// or whose back-up is gone or changed, is left alone and listed. Once through, the record says
// the run was undone; an undo cut short leaves it as it was, so that the next one finishes the
// job (files already put back are passed over).
#include "core/replace/progress.h"
#include "core/replace/run.h"
#include "core/replace/runrecord.h"

#include <QString>

namespace zembrit
{

enum class UndoState {
    Ready,         // the record names a run that can be undone
    NoRecord,      // no run with back-up has been recorded in the folder
    NoBackup,      // the last run kept no back-up
    AlreadyUndone, // the last run has been undone already
    Unreadable,    // the record cannot be read
    FolderFailed,  // the folder cannot be opened; reason says why
};

struct LastRun {
    UndoState state = UndoState::NoRecord;
    RunRecord record;
    QString reason; // the system's words, for FolderFailed
};

// What an undo of directory would undo, without touching anything.
LastRun lastRun(const QString &directory);

struct UndoResult {
    LastRun run;      // as found; its state is not Ready when nothing was done
    RunResult result; // each file put back is Changed; the others with their reason
};

// Undoes the folder's last run. progress and stopRequested as for runReplace.
UndoResult undoLastRun(const QString &directory, const ProgressSink &progress = {},
                       const bool *stopRequested = nullptr);

} // namespace zembrit
