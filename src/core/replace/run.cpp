#include "core/replace/run.h"

#include "core/platform/fileops.h"
#include "core/platform/textops.h"
#include "core/replace/atomicreplace.h"
#include "core/replace/rewrite.h"

namespace zembrit {

namespace {

// Changed files wait in a group that is made durable with one sync; each file is reported
// only once it is done, and always in the run's order.
class GroupedRun
{
public:
    GroupedRun(RunResult &result, const RunProgress &progress)
        : m_result(result), m_progress(progress)
    {
    }

    void done(const QString &name, const FileOutcome &outcome, int pendingIndex)
    {
        if (m_group.isEmpty() && m_queue.isEmpty()) {
            report(name, outcome);
            return;
        }
        m_queue.append({name, outcome, pendingIndex});
    }

    void commit()
    {
        const QList<FileOutcome> reasons = m_group.isEmpty() ? QList<FileOutcome>() : m_group.commit();
        // Reporting may run the window's events; the queue is taken first.
        const QList<Queued> queue = std::move(m_queue);
        m_queue.clear();
        for (const Queued &queued : queue) {
            if (queued.pendingIndex >= 0 && reasons.at(queued.pendingIndex).isProblem())
                report(queued.name, reasons.at(queued.pendingIndex));
            else
                report(queued.name, queued.outcome);
        }
    }

    CommitGroup &group() { return m_group; }

private:
    struct Queued {
        QString name;
        FileOutcome outcome;
        int pendingIndex; // in the group, or -1 for a file not pending
    };

    void report(const QString &name, const FileOutcome &outcome)
    {
        if (outcome.kind == FileOutcome::Changed)
            ++m_result.changedCount;
        else if (outcome.isProblem())
            m_result.problems.append({name, outcome});
        if (m_progress)
            m_progress(name, outcome);
    }

    RunResult &m_result;
    const RunProgress &m_progress;
    CommitGroup m_group;
    QList<Queued> m_queue;
};

} // namespace

RunResult runReplace(const RunRequest &request, const RunProgress &progress,
                     const bool *stopRequested, const RunWorking &)
{
    RunResult result;
    Rewriter rewriter(trimSpaces(request.findText), trimSpaces(request.replacementText));
    GroupedRun run(result, progress);
    CommitGroup &group = run.group();
    for (const QString &name : request.names) {
        if (stopRequested && *stopRequested) {
            result.stopped = true;
            break;
        }
        // A file met again (the same name twice, or a link to a pending file) is read only
        // once its earlier rewrite is in place.
        if (!group.isEmpty() && group.holds(joinPath(request.directory, name)))
            run.commit();
        const qsizetype before = group.size();
        const FileOutcome outcome = rewriter.rewrite(request.directory, name, request.backUp,
                                                     &group);
        run.done(name, outcome, group.size() > before ? int(before) : -1);
        if (group.isDue())
            run.commit();
    }
    run.commit();
    return result;
}

} // namespace zembrit
