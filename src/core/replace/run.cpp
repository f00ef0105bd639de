#include "core/replace/run.h"

#include "core/platform/fileops.h"
#include "core/platform/textops.h"
#include "core/replace/commit.h"
#include "core/replace/filesystem.h"
#include "core/replace/rewrite.h"
#include "core/replace/testhooks.h"

namespace zembrit
{

namespace
{

using Problem = FileOutcome::Problem;

class Run
{
public:
    Run(const RunRequest &request, const RunProgress &progress, const bool *stop,
        const RunWorking &working)
        : m_request(request), m_progress(progress), m_stop(stop), m_working(working),
          m_rewriter(trimSpaces(request.findText), trimSpaces(request.replacementText))
    {
    }

    RunResult go();

private:
    struct Queued {
        QString name;
        FileOutcome outcome;
        int pendingIndex; // in the group, or -1 for a file not pending
        bool mayRetry;    // short of space at its commit, it may try once more on its own
    };

    void doFile(const QString &name, bool alone);
    void done(const QString &name, const FileOutcome &outcome, int pendingIndex = -1,
              bool mayRetry = false);
    void commit();
    void report(const QString &name, const FileOutcome &outcome);
    bool stopRequested() const { return m_stop && *m_stop; }

    const RunRequest &m_request;
    const RunProgress &m_progress;
    const bool *m_stop;
    const RunWorking &m_working;
    Rewriter m_rewriter;
    Folder m_folder;
    Folder m_backup;
    FileOutcome m_backupProblem; // why bak cannot be used, if it cannot
    CommitGroup m_group;
    QList<Queued> m_queue;
    RunResult m_result;
};

RunResult Run::go()
{
    if (m_request.names.isEmpty())
        return m_result;
    if (const SystemError error = m_folder.open(m_request.directory); error.failed()) {
        for (const QString &name : m_request.names)
            report(name, FileOutcome::failed(Problem::ReadFailed, error.code, error.text));
        return m_result;
    }
    m_folder.holdAndSweep();
    // The back-up folder is made before the first file, whether or not back-ups are wanted.
    if (const SystemError error = m_backup.openOrMake(m_folder, QStringLiteral("bak"));
        error.failed())
        m_backupProblem = FileOutcome::failed(Problem::BackupFolderFailed, error.code, error.text);
    else
        m_backup.holdAndSweep();

    for (const QString &name : m_request.names) {
        if (stopRequested()) {
            m_result.stopped = true;
            break;
        }
        doFile(name, false);
        if (m_group.isDue())
            commit();
    }
    commit();
    return m_result;
}

void Run::doFile(const QString &name, bool alone)
{
    if (m_rewriter.matchesNothing()) {
        done(name, FileOutcome::unchanged());
        return;
    }
    auto source = std::make_unique<SourceFile>();
    if (FileOutcome opened = source->open(m_folder, name); opened.isProblem()) {
        done(name, opened);
        return;
    }
    // A file met again (the same name twice, or a link to a pending file) is read only once
    // its earlier rewrite is in place.
    if (m_group.holds(source->stamp())) {
        source.reset(); // Windows renames over no file that is held open
        commit();
        source = std::make_unique<SourceFile>();
        if (FileOutcome opened = source->open(m_folder, name); opened.isProblem()) {
            done(name, opened);
            return;
        }
    }
    const bool wantBackup = m_request.backUp;
    RewriteResult rewritten = m_rewriter.rewrite(
        std::move(source), name, wantBackup && m_backup.isOpen() ? &m_backup : nullptr, m_stop,
        [&](qint64 doneBytes, qint64 total) {
            if (m_working)
                m_working(name, doneBytes, total);
        });
    if (rewritten.pending && wantBackup && !m_backup.isOpen()) {
        done(name, m_backupProblem); // dropping the new content leaves the file as it was
        return;
    }
    if (!rewritten.pending) {
        // Short of space: once what waits is in place (and its old files freed), the file
        // gets one more try on its own.
        if (!alone && rewritten.outcome.isProblem() && !m_group.isEmpty() &&
            SystemError{rewritten.outcome.systemError, {}}.isNoSpace()) {
            commit();
            doFile(name, true);
            return;
        }
        done(name, rewritten.outcome);
        return;
    }
    callTestHook(Hook::FilePending, name);
    const int index = m_group.add(std::move(rewritten.pending));
    done(name, FileOutcome::changed(), index, !alone);
    if (alone)
        commit();
}

void Run::done(const QString &name, const FileOutcome &outcome, int pendingIndex, bool mayRetry)
{
    // Files are reported in the run's order: after those still waiting for their commit.
    if (m_group.isEmpty() && m_queue.isEmpty()) {
        report(name, outcome);
        return;
    }
    m_queue.append({name, outcome, pendingIndex, mayRetry});
}

void Run::commit()
{
    const QList<FileOutcome> outcomes = m_group.commit([this] {
        if (m_working)
            m_working(QString(), 0, 0);
    });
    // Reporting may run the window's events; the queue is taken first.
    const QList<Queued> queue = std::move(m_queue);
    m_queue.clear();
    for (const Queued &queued : queue) {
        if (queued.pendingIndex < 0) {
            report(queued.name, queued.outcome);
            continue;
        }
        const FileOutcome &outcome = outcomes.at(queued.pendingIndex);
        if (queued.mayRetry && outcome.isProblem() &&
            SystemError{outcome.systemError, {}}.isNoSpace() && !stopRequested()) {
            doFile(queued.name, true); // now with the group's space given back
            continue;
        }
        report(queued.name, outcome);
    }
}

void Run::report(const QString &name, const FileOutcome &outcome)
{
    if (outcome.kind == FileOutcome::Changed)
        ++m_result.changedCount;
    // A changed file with a word to say (about its back-up) is listed too.
    if (outcome.isProblem() || outcome.problem != Problem::None)
        m_result.problems.append({name, outcome});
    if (m_progress)
        m_progress(name, outcome);
}

} // namespace

RunResult runReplace(const RunRequest &request, const RunProgress &progress,
                     const bool *stopRequested, const RunWorking &working)
{
    Run run(request, progress, stopRequested, working);
    return run.go();
}

} // namespace zembrit
