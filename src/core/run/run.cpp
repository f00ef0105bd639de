#include "core/run/run.h"

#include "core/files/filesystem.h"
#include "core/files/system.h"
#include "core/files/testhooks.h"
#include "core/platform/fileops.h"
#include "core/platform/textops.h"
#include "core/run/commit.h"
#include "core/run/lookahead.h"
#include "core/run/rewrite.h"
#include "core/run/runrecord.h"

#include <QDir>
#include <QThread>

#include <algorithm>
#include <optional>

namespace zembrit
{

namespace
{

using Problem = FileOutcome::Problem;

bool isNoSpace(const FileOutcome &outcome)
{
    return outcome.isProblem() && SystemError{outcome.systemError, {}}.isNoSpace();
}

// A file's outcome once its commit is over: the commit knows whether it is in place, the
// rewrite how many replacements it made.
FileOutcome committed(FileOutcome commit, const FileOutcome &rewritten)
{
    if (commit.kind == FileOutcome::Changed)
        commit.replacements = rewritten.replacements;
    return commit;
}

// How a run shares the descriptors the process has left: a file waiting for its commit holds up
// to descriptorsPerFile (the file read, a lock of its own, the new file, a copy for bak, a link's
// folder), a look-ahead thread one while it looks, and the run a few of its own (its folders,
// the record). Where they are short, the looking goes first, then the groups get smaller.
struct DescriptorShare {
    int lookahead = 0;
    int groupFiles = CommitGroup::maxFiles;
};

DescriptorShare shareDescriptors(int lookaheadWanted)
{
    constexpr qint64 descriptorsPerFile = 5;
    constexpr qint64 runOwn = 12;
    const qint64 left = sys::descriptorsLeft();
    if (left < 0)
        return {lookaheadWanted, CommitGroup::maxFiles};
    const qint64 spare = left - runOwn;
    // Looking ahead pays only where a group of some size still fits beside it.
    const int lookahead = spare >= lookaheadWanted + 8 * descriptorsPerFile ? lookaheadWanted : 0;
    const qint64 files = (spare - lookahead) / descriptorsPerFile;
    return {lookahead, int(std::clamp<qint64>(files, 1, CommitGroup::maxFiles))};
}

// The run, top-down: each name in turn is rewritten (take), its new content joins the group
// that waits for its commit, and a group is committed when it is due (commitGroup). A file short
// of space is taken once more on its own (takeAlone) once the group's space is given back;
// nothing below calls back up.
class Run
{
public:
    Run(const RunRequest &request, const ProgressSink &progress, const bool *stop)
        : m_request(request), m_progress(progress), m_stop(stop),
          m_share(shareDescriptors(Lookahead::threadsForThisMachine())),
          m_rewriter(trimSpaces(request.findText), trimSpaces(request.replacementText),
                     {request.dryRun, request.keepTimes}),
          m_done(request.done ? *request.done : m_ownDone), m_group(m_share.groupFiles),
          m_record(trimSpaces(request.findText), trimSpaces(request.replacementText),
                   request.backUp)
    {
    }

    RunResult go();

private:
    // A file done, reported in the run's order: after those still waiting for their commit.
    struct Queued {
        QString name;
        FileOutcome outcome;
        int pendingIndex; // in the group, or -1 for a file not pending
        // Of a pending file, for the record: the digests of its old and its new content.
        QByteArray oldDigest;
        QByteArray newDigest;
    };

    void take(const QString &name, const ReadAhead *ahead);
    FileOutcome takeAlone(const QString &name);
    FileOutcome dryTake(const QString &name, const ReadAhead *ahead);
    // An outcome for a file that is not to be read (done already under this or another name).
    std::optional<FileOutcome> open(const QString &name, std::unique_ptr<SourceFile> &source);
    std::optional<FileOutcome> doneAlready(const QString &name, const FileIdentity &identity) const;
    std::optional<FileOutcome> ownFile(const SourceFile &source, const QString &name) const;
    FileOutcome settledAhead(const QString &name, const Lookahead::Look &look) const;
    void noteDone(const FileIdentity &identity, const QString &name);
    RewriteResult rewrite(std::unique_ptr<SourceFile> source, const QString &name,
                          const ReadAhead *ahead = nullptr);
    void commitGroup();
    void queue(const QString &name, const FileOutcome &outcome, int pendingIndex = -1,
               const QByteArray &oldDigest = {}, const QByteArray &newDigest = {});
    void notePending(const QString &name, const QByteArray &oldDigest, const QByteArray &newDigest);
    void noteCommitted(const QString &name, const FileOutcome &outcome);
    void report(const QString &name, const FileOutcome &outcome);
    // Notes bak as this folder's among the command's; where it is another folder's already,
    // it is not used.
    void noteBackupFolder();
    bool backupUsable() const { return m_backup.isOpen() && !m_backupShared; }
    const Folder &recordFolder() const { return m_backupShared ? m_noFolder : m_backup; }
    // The record of the files noted, before their renames: a problem where it is not on disk.
    FileOutcome saveRecord();
    bool stopRequested() const { return m_stop && *m_stop; }

    const RunRequest &m_request;
    const ProgressSink &m_progress;
    const bool *m_stop;
    const DescriptorShare m_share;
    Rewriter m_rewriter;
    DoneFiles m_ownDone;
    DoneFiles &m_done;
    Folder m_folder;
    Folder m_backup;
    FileOutcome m_backupProblem; // why bak cannot be used, if it cannot
    bool m_backupShared = false; // bak is another folder's of the command
    Folder m_noFolder;           // where the record goes when bak is another folder's: nowhere
    CommitGroup m_group;
    RunRecorder m_record;
    QList<Queued> m_queue;
    RunResult m_result;
};

QPair<quint64, quint64> key(const FileIdentity &identity)
{
    return {identity.volume, identity.id};
}

RunResult Run::go()
{
    if (m_request.names.isEmpty())
        return m_result;
    if (const SystemError error = m_folder.open(m_request.directory); error.failed()) {
        for (const QString &name : m_request.names)
            report(name, FileOutcome::failed(Problem::ReadFailed, error.code, error.text));
        return m_result;
    }
    Lookahead lookahead(m_folder, m_request.names, trimSpaces(m_request.findText),
                        trimSpaces(m_request.replacementText),
                        m_rewriter.matchesNothing() ? 0 : m_share.lookahead);
    // A dry run removes nothing, makes nothing.
    if (m_request.dryRun) {
        for (const QString &name : m_request.names) {
            if (stopRequested()) {
                m_result.stopped = true;
                break;
            }
            if (m_rewriter.matchesNothing()) {
                report(name, FileOutcome::unchanged());
                continue;
            }
            const Lookahead::Look look = lookahead.next();
            report(name, look.settled ? settledAhead(name, look) : dryTake(name, look.ahead.get()));
        }
        return m_result;
    }
    m_folder.holdAndSweep();
    m_record.setFolder(m_folder);
    // The back-up folder is made before the first file, whether or not back-ups are wanted.
    if (const SystemError error = m_backup.openOrMake(m_folder, QStringLiteral("bak"));
        error.failed())
        m_backupProblem = FileOutcome::failed(Problem::BackupFolderFailed, error.code, error.text);
    else
        m_backup.holdAndSweep();
    noteBackupFolder();

    for (const QString &name : m_request.names) {
        if (stopRequested()) {
            m_result.stopped = true;
            break;
        }
        if (m_result.recordFailed)
            break;
        if (m_rewriter.matchesNothing()) {
            queue(name, FileOutcome::unchanged());
        } else if (const Lookahead::Look look = lookahead.next(); look.settled) {
            queue(name, settledAhead(name, look));
        } else {
            take(name, look.ahead.get());
        }
        if (m_group.isDue())
            commitGroup();
    }
    commitGroup();
    return m_result;
}

// One file's turn in the group.
void Run::take(const QString &name, const ReadAhead *ahead)
{
    std::unique_ptr<SourceFile> source;
    if (const std::optional<FileOutcome> notRead = open(name, source)) {
        queue(name, *notRead);
        return;
    }
    const FileIdentity identity = source->identity();
    RewriteResult rewritten = rewrite(std::move(source), name, ahead);
    if (rewritten.pending) {
        noteDone(identity, name);
        // The outcome carries the count of replacements, for the report after the commit.
        queue(name, rewritten.outcome, m_group.add(std::move(rewritten.pending)),
              rewritten.oldDigest, rewritten.digest);
        return;
    }
    // Short of space: once what waits is in place (and its old files freed), the file gets one
    // more try on its own.
    if (isNoSpace(rewritten.outcome) && !m_group.isEmpty()) {
        commitGroup();
        queue(name, m_result.recordFailed ? rewritten.outcome : takeAlone(name));
        return;
    }
    queue(name, rewritten.outcome);
}

// A file on its own, rewritten and committed at once: its last try, once a group's space has
// been given back.
FileOutcome Run::takeAlone(const QString &name)
{
    std::unique_ptr<SourceFile> source;
    if (const std::optional<FileOutcome> notRead = open(name, source))
        return *notRead;
    const FileIdentity identity = source->identity();
    RewriteResult rewritten = rewrite(std::move(source), name);
    if (!rewritten.pending)
        return rewritten.outcome;
    noteDone(identity, name);
    CommitGroup alone;
    alone.add(std::move(rewritten.pending));
    QList<QPair<int, FileIdentity>> placed;
    FileOutcome outcome =
        committed(alone
                      .commit(m_progress, &placed,
                              [&] {
                                  notePending(name, rewritten.oldDigest, rewritten.digest);
                                  return saveRecord();
                              })
                      .constFirst(),
                  rewritten.outcome);
    for (const auto &[index, newFile] : std::as_const(placed))
        noteDone(newFile, name);
    noteCommitted(name, outcome);
    m_record.save(recordFolder());
    return outcome;
}

// A file of a dry run: every step of take's up to the write, its new content only counted.
FileOutcome Run::dryTake(const QString &name, const ReadAhead *ahead)
{
    std::unique_ptr<SourceFile> source;
    if (const std::optional<FileOutcome> notRead = open(name, source))
        return *notRead;
    const FileIdentity identity = source->identity();
    const FileOutcome outcome =
        m_rewriter.rewrite(std::move(source), name, nullptr, {m_stop, m_progress, name}, ahead)
            .outcome;
    // Another name of it would be said as the run says it.
    if (outcome.kind == FileOutcome::Changed)
        noteDone(identity, name);
    return outcome;
}

// Opens the file and locks it against other runs of this program: from its reading to its
// rename no other run works on it, so that neither loses the other's change.
std::optional<FileOutcome> Run::open(const QString &name, std::unique_ptr<SourceFile> &source)
{
    constexpr unsigned long pollMilliseconds = 20;
    bool waiting = false;
    for (;;) {
        source = std::make_unique<SourceFile>();
        if (FileOutcome opened = source->open(m_folder, name); opened.isProblem())
            return opened;
        if (std::optional<FileOutcome> own = ownFile(*source, name))
            return own;
        // A file done already (asked before its lock: this run may hold it itself).
        if (std::optional<FileOutcome> done = doneAlready(name, source->identity()))
            return done;
        bool busy = false;
        if (source->tryLock(busy))
            return std::nullopt;
        // Another run holds it. The file is let go while this one waits (Windows renames over
        // no file held open) and opened again once the other has let go: its name then leads
        // to the other's new file, which is what is read.
        const FileStamp held = source->stamp();
        source.reset();
        if (!waiting) {
            // This run's own files waiting for their commit go in place first, so that no two
            // runs ever wait for each other.
            commitGroup();
            waiting = true;
        }
        do {
            if (stopRequested())
                return FileOutcome::failed(Problem::Stopped);
            if (m_progress)
                m_progress({RunProgress::Phase::Waiting, name, 0, 0, {}});
            QThread::msleep(pollMilliseconds);
        } while (SourceFile::lockHeld(held));
    }
}

// The program's own files are never targets, by whatever name they are reached: a record in a
// folder named bak, and our temporary files. A file of the record's name elsewhere is the
// user's, but its back-up would go where the record is.
std::optional<FileOutcome> Run::ownFile(const SourceFile &source, const QString &name) const
{
    const QByteArray &home = source.homeName();
    const QString folder = source.homeFolder().path();
    qsizetype cut = folder.size();
    while (cut > 0 && folder.at(cut - 1) != u'/' && folder.at(cut - 1) != QDir::separator())
        --cut;
    QByteArray tag;
    qint64 pid = 0;
    if ((sys::sameName(home, runrecord::fileName) &&
         sys::sameName(sys::nameBytes(folder.mid(cut)), "bak")) ||
        temporaryname::parse(home, tag, pid))
        return FileOutcome::skipped(Problem::OwnFile);
    if (m_request.backUp && sys::sameName(sys::nameBytes(name), runrecord::fileName))
        return FileOutcome::skipped(Problem::BackupWouldBeRecord);
    return std::nullopt;
}

std::optional<FileOutcome> Run::doneAlready(const QString &name, const FileIdentity &identity) const
{
    const auto first = m_done.constFind(key(identity));
    if (first == m_done.constEnd() || first->size != identity.size ||
        first->modified != identity.modified)
        return std::nullopt;
    const QString &directory = first->directory;
    const QString &firstName = first->name;
    const bool sameFolder = directory == m_request.directory;
    // The very name again has nothing left to do; another name of it is said.
    if (sameFolder && firstName == name)
        return FileOutcome::unchanged();
    FileOutcome outcome = FileOutcome::skipped(Problem::SameFile);
    outcome.sameAs = sameFolder ? firstName : joinPath(directory, firstName);
    return outcome;
}

// A file the look-ahead settled, unless the run has changed it under another name meanwhile.
FileOutcome Run::settledAhead(const QString &name, const Lookahead::Look &look) const
{
    return doneAlready(name, look.identity).value_or(*look.settled);
}

void Run::noteDone(const FileIdentity &identity, const QString &name)
{
    m_done.insert(key(identity), {m_request.directory, name, identity.size, identity.modified});
}

RewriteResult Run::rewrite(std::unique_ptr<SourceFile> source, const QString &name,
                           const ReadAhead *ahead)
{
    const bool wantBackup = m_request.backUp;
    RewriteResult rewritten = m_rewriter.rewrite(std::move(source), name,
                                                 wantBackup && backupUsable() ? &m_backup : nullptr,
                                                 {m_stop, m_progress, name}, ahead);
    if (!rewritten.pending)
        return rewritten;
    if (wantBackup && !backupUsable()) {
        rewritten.pending.reset(); // dropping the new content leaves the file as it was
        rewritten.outcome = m_backupProblem;
        return rewritten;
    }
    callTestHook(Hook::FilePending, name);
    return rewritten;
}

// Puts the group in place, then reports what waited for it, in the run's order.
void Run::commitGroup()
{
    // The record lists the group's files before any of them is renamed, so that a run killed
    // part way leaves the list of all it may have done; an undo passes over those still old.
    const auto record = [this] {
        for (const Queued &file : std::as_const(m_queue))
            if (file.pendingIndex >= 0)
                notePending(file.name, file.oldDigest, file.newDigest);
        return saveRecord();
    };
    QList<QPair<int, FileIdentity>> placed;
    const QList<FileOutcome> outcomes = m_group.commit(m_progress, &placed, record);
    // Reporting may run the window's events; the queue is taken first.
    const QList<Queued> queued = std::move(m_queue);
    m_queue.clear();
    // A second name of a new file leads to it, not to the file read.
    for (const auto &[index, newFile] : std::as_const(placed)) {
        for (const Queued &file : queued) {
            if (file.pendingIndex == index)
                noteDone(newFile, file.name);
        }
    }
    for (const Queued &file : queued) {
        if (file.pendingIndex < 0) {
            report(file.name, file.outcome);
            continue;
        }
        FileOutcome outcome = committed(outcomes.at(file.pendingIndex), file.outcome);
        noteCommitted(file.name, outcome);
        if (isNoSpace(outcome) && !stopRequested() && !m_result.recordFailed)
            outcome = takeAlone(file.name); // now with the group's space given back
        report(file.name, outcome);
    }
    m_record.save(recordFolder());
}

void Run::noteBackupFolder()
{
    FileStamp stamp;
    if (!m_request.backupFolders || !m_backup.isOpen() || !sys::stampOfFolder(m_backup, stamp))
        return;
    const QPair<quint64, quint64> key{stamp.volume, stamp.id};
    const auto earlier = m_request.backupFolders->constFind(key);
    if (earlier == m_request.backupFolders->constEnd()) {
        m_request.backupFolders->insert(key, m_request.directory);
        return;
    }
    if (*earlier == m_request.directory)
        return;
    m_backupShared = true;
    m_backupProblem = FileOutcome::failed(Problem::BackupFolderShared);
    m_backupProblem.sameAs = *earlier;
}

FileOutcome Run::saveRecord()
{
    if (m_record.save(recordFolder()))
        return FileOutcome::unchanged();
    // No file is renamed whose line is not on disk; the run changes no more files.
    const SystemError &error = m_record.error();
    m_result.recordFailed = true;
    m_result.recordReason = error.text;
    return FileOutcome::failed(Problem::RecordFailed, error.code, error.text);
}

void Run::notePending(const QString &name, const QByteArray &oldDigest, const QByteArray &newDigest)
{
    if (m_request.backUp)
        m_record.add(name, oldDigest, newDigest);
}

// A file whose commit failed is as it was: off the record again.
void Run::noteCommitted(const QString &name, const FileOutcome &outcome)
{
    if (m_request.backUp && outcome.kind != FileOutcome::Changed)
        m_record.remove(name);
    if (!m_request.backUp && outcome.kind == FileOutcome::Changed)
        m_record.noteWithoutBackup();
}

void Run::queue(const QString &name, const FileOutcome &outcome, int pendingIndex,
                const QByteArray &oldDigest, const QByteArray &newDigest)
{
    if (m_group.isEmpty() && m_queue.isEmpty()) {
        report(name, outcome);
        return;
    }
    m_queue.append({name, outcome, pendingIndex, oldDigest, newDigest});
}

void Run::report(const QString &name, const FileOutcome &outcome)
{
    if (outcome.kind == FileOutcome::Changed)
        ++m_result.changedCount;
    if (outcome.isListed())
        m_result.listed.append({name, outcome});
    if (m_progress)
        m_progress({RunProgress::Phase::Done, name, 0, 0, outcome});
}

} // namespace

RunResult runReplace(const RunRequest &request, const ProgressSink &progress,
                     const bool *stopRequested)
{
    Run run(request, progress, stopRequested);
    return run.go();
}

} // namespace zembrit
