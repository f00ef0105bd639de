/*
 * Runs one find and replacement over the files named in a request, one after another through a
 * single Rewriter, and sums up the outcomes for the caller.
 */
#include "replace/run.h"

#include "platform/textops.h"
#include "replace/rewrite.h"

namespace zembrit {

RunResult runReplace(const RunRequest &request, const RunProgress &progress,
                     const bool *stopRequested)
{
    RunResult result;
    Rewriter rewriter(trimSpaces(request.findText), trimSpaces(request.replacementText));
    for (const QString &name : request.names) {
        // Read between files only; a null pointer means the run cannot be stopped. Counts and
        // problems gathered so far are kept.
        if (stopRequested && *stopRequested) {
            result.stopped = true;
            break;
        }
        const FileOutcome outcome = rewriter.rewrite(request.directory, name, request.backUp);
        if (outcome.kind == FileOutcome::Changed)
            ++result.changedCount;
        else if (outcome.isProblem())
            result.problems.append({name, outcome.reason});
        if (progress)
            progress(name, outcome);
    }
    return result;
}

} // namespace zembrit
