/*
 * Undoes a folder's last run for the command line and turns what happens into output lines and an
 * exit status. undoLastRun does the work and calls back as it goes; the callback prints each
 * finished file and sets two flags the function shares with it, stop and leftAlone. The closing
 * messages and the status are then drawn from the result and leftAlone.
 */
#include "cli/undocommand.h"

#include "cli/clitexts.h"
#include "cli/console.h"
#include "core/platform/fileops.h"
#include "core/platform/textops.h"
#include "core/run/undo.h"
#include "texts/runtexts.h"

#include <QDir>

namespace zembrit
{

int undoCommand(const QString &folder)
{
    constexpr int exitAllDone = 0;
    constexpr int exitLeftAlone = 1;
    catchStopRequests();
    const QString directory = displayPath(QDir::current().absoluteFilePath(folder));
    // Names are shown under the folder as typed, while the undo itself gets the absolute path.
    const auto shown = [&](const QString &name) { return printableName(joinPath(folder, name)); };
    bool stop = false;
    bool leftAlone = false;
    const UndoResult undo = undoLastRun(
        directory,
        [&](const RunProgress &progress) {
            if (progress.phase == RunProgress::Phase::Done) {
                const FileOutcome &outcome = progress.outcome;
                if (outcome.kind == FileOutcome::Changed)
                    writeOutput(restoredFileLine(shown(progress.name)));
                if (outcome.isProblem()) {
                    writeError(listedFileLine(shown(progress.name), outcome));
                    leftAlone = true;
                }
            }
            // Once true it stays true; undoLastRun holds its address.
            stop = stop || stopRequestStatus() != 0;
        },
        &stop);
    if (undo.run.state != UndoState::Ready) {
        writeError(undoStateText(folder, undo.run));
        return exitLeftAlone;
    }
    const bool cutShort = undo.result.stopped;
    if (cutShort)
        writeError(commandLineStoppedText());
    writeOutput(undoFinalMessageText(undo.result.changedCount));
    if (undo.restoredBefore > 0)
        writeOutput(restoredBeforeText(undo.restoredBefore));
    // The recorded run's own cut, not this undo's, which is the local cutShort.
    if (undo.run.record.cutShort) {
        writeError(unreachedText(undo.unreached));
        leftAlone = true;
    }
    // A stop outranks files left alone, but only after the count is written.
    if (cutShort)
        return stopRequestStatus();
    // Nothing put back is no undo: said with the status, as where there was nothing to undo.
    return leftAlone || undo.result.changedCount == 0 ? exitLeftAlone : exitAllDone;
}

} // namespace zembrit
