#pragma once
// The undo of a folder's last run (runrecord.h): each file the run changed is put back from
// bak, where it is still exactly what the run wrote and its back-up still what the run put
// there, by the run's own commit (a new file with the file's owner, mode, ACL and attributes,
// checked and renamed into place), with the back-up's modification time; a file changed since,
// or whose back-up is gone or changed, is left alone and listed. It writes only entries of the
// folder: a name of the record is one plain name, opened in the folder, and a link is followed
// only to a file beside it; a back-up that is a link is not read. The undo holds the folder and
// its bak alone, so no run works there meanwhile; it does not start while one does. Each file
// put back is marked on the record; the record says the run was undone once every file is, and
// the next undo takes up those that are not (a read-only file made writable).
#include "core/report/progress.h"
#include "core/run/run.h"
#include "core/run/runrecord.h"

#include <QString>

namespace zembrit
{

enum class UndoState {
    Ready,         // the record names a run that can be undone
    NoRecord,      // no run with back-up has been recorded in the folder
    NoBackup,      // the last run kept no back-up
    AlreadyUndone, // the last run has been undone already
    Unreadable,    // the record cannot be read, or names what no run writes (a damaged one)
    TooBig,        // the record is larger than an undo reads
    Busy,          // a run or another undo is working in the folder or its bak
    OtherFolder,   // the record in bak is another folder's (two folders share one bak)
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
    LastRun run;                  // as found; its state is not Ready when nothing was done
    RunResult result;             // each file put back is Changed; the others with their reason
    qsizetype restoredBefore = 0; // files an earlier undo put back, passed over
    // Where the record was cut short (run.record.cutShort): the back-ups in bak that it does
    // not name, whose files no undo can reach.
    qsizetype unreached = 0;
};

// Undoes the folder's last run. progress and stopRequested as for runReplace.
UndoResult undoLastRun(const QString &directory, const ProgressSink &progress = {},
                       const bool *stopRequested = nullptr);

} // namespace zembrit
