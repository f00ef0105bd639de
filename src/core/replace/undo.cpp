/*
 * Puts back, from the bak folder, the files that a recorded run changed, and can also just tell
 * whether there is such a run. Both entry points go through find(), which opens the two folders
 * and turns the record into a state; only Ready lets the undo go on. Each recorded file is then
 * judged by content digests, copied into a replacement and queued until its group is committed.
 * The record is marked undone only after a pass that no stop request cut short.
 */
#include "core/replace/undo.h"

#include "core/replace/runrecord.h"

#include "core/platform/fileops.h"
#include "core/platform/systemname.h"
#include "core/replace/commit.h"
#include "core/replace/filesystem.h"

#include <vector>

namespace zembrit
{

namespace
{

using Problem = FileOutcome::Problem;

constexpr qsizetype blockSize = 1024 * 1024;

// The name the record holds as bytes, as the run's names are given (systemname.h).
QString nameOf(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(bytes);
#else
    return nameFromSystem(bytes);
#endif
}

// Reads the file from its start, each block to take; a problem when it cannot.
FileOutcome readThrough(SourceFile &file,
                        const std::function<FileOutcome(const char *, qsizetype)> &take)
{
    std::vector<char> buffer(blockSize);
    SystemError error = file.rewind();
    while (!error.failed()) {
        const qsizetype got = file.read(buffer.data(), blockSize, error);
        // Zero is the end of the file and a negative count a failed read; the error tested after
        // the loop tells them apart.
        if (got <= 0)
            break;
        if (FileOutcome taken = take(buffer.data(), got); taken.isProblem())
            return taken;
    }
    if (error.failed())
        return FileOutcome::failed(Problem::ReadFailed, error.code, error.text);
    return FileOutcome::unchanged();
}

// On success both folders are left open in the caller's objects, which the undo goes on to use.
LastRun find(Folder &folder, Folder &bak, const QString &directory)
{
    LastRun last;
    if (const SystemError error = folder.open(directory); error.failed()) {
        last.state = UndoState::FolderFailed;
        last.reason = error.text;
        return last;
    }
    // The state is still the default NoRecord here.
    if (bak.open(joinPath(directory, QStringLiteral("bak"))).failed())
        return last; // no bak, no record
    switch (runrecord::read(bak, last.record)) {
    case runrecord::Found::No:
        last.state = UndoState::NoRecord;
        break;
    case runrecord::Found::Unreadable:
        last.state = UndoState::Unreadable;
        break;
    case runrecord::Found::Yes:
        // The missing back-up is tested first, so a run without one reads as NoBackup even if its
        // record is also marked undone.
        last.state = !last.record.backUp  ? UndoState::NoBackup
                     : last.record.undone ? UndoState::AlreadyUndone
                                          : UndoState::Ready;
        break;
    }
    return last;
}

// The undo, file by file in the run's order; the files put back wait in a commit group, as a
// run's do, and are reported in order once in place.
class Undo
{
public:
    Undo(const ProgressSink &progress, const bool *stop) : m_progress(progress), m_stop(stop) {}

    UndoResult go(const QString &directory);

private:
    struct Queued {
        QString name;
        FileOutcome outcome;
        // The index add() gave in the commit group, or -1 for a file with nothing to commit that
        // waits only to keep its place.
        int pendingIndex;
    };

    FileOutcome prepare(const RecordedFile &file, const QString &name,
                        std::unique_ptr<Replacement> &out);
    void commitGroup();
    void report(const QString &name, const FileOutcome &outcome);
    bool stopRequested() const { return m_stop && *m_stop; }

    // A reference, so the caller's sink must outlive this object.
    const ProgressSink &m_progress;
    const bool *m_stop;
    ContentDigest::Kind m_digestKind = ContentDigest::Kind::Fast; // the record's
    Folder m_folder;
    Folder m_backup;
    CommitGroup m_group;
    QList<Queued> m_queue;
    RunResult m_result;
};

UndoResult Undo::go(const QString &directory)
{
    UndoResult undo;
    undo.run = find(m_folder, m_backup, directory);
    if (undo.run.state != UndoState::Ready)
        return undo;
    m_digestKind = undo.run.record.digestKind;
    m_folder.holdAndSweep();
    for (const RecordedFile &file : std::as_const(undo.run.record.files)) {
        if (stopRequested()) {
            m_result.stopped = true;
            break;
        }
        const QString name = nameOf(file.name);
        std::unique_ptr<Replacement> out;
        const FileOutcome outcome = prepare(file, name, out);
        // With A already put back, B to be restored and C changed since, A is reported at once, B
        // is queued with its group index and C with -1 behind it, so C is not reported before B.
        if (out)
            m_queue.append({name, outcome, m_group.add(std::move(out))});
        else if (m_queue.isEmpty())
            report(name, outcome);
        else
            m_queue.append({name, outcome, -1});
        if (m_group.isDue())
            commitGroup();
    }
    // Reached after a stop too: files already prepared are still put in place and reported.
    commitGroup();
    if (!m_result.stopped) {
        // Skipped or failed files do not prevent this; only a stop does.
        undo.run.record.undone = true;
        runrecord::write(m_backup, undo.run.record);
    }
    undo.result = m_result;
    return undo;
}

FileOutcome Undo::prepare(const RecordedFile &file, const QString &name,
                          std::unique_ptr<Replacement> &out)
{
    auto source = std::make_unique<SourceFile>();
    if (FileOutcome opened = source->open(m_folder, name); opened.isProblem())
        return opened;
    ContentDigest hash(m_digestKind);
    if (FileOutcome read = readThrough(*source,
                                       [&](const char *data, qsizetype size) {
                                           hash.add(data, size);
                                           return FileOutcome::unchanged();
                                       });
        read.isProblem())
        return read;
    const QByteArray now = hash.result();
    // Tested before the written digest, so a file that already has its old content counts as
    // unchanged rather than as changed since the run.
    if (now == file.backupDigest)
        return FileOutcome::unchanged(); // put back already, by an undo cut short
    if (now != file.writtenDigest)
        return FileOutcome::skipped(Problem::ChangedSinceRun);

    SourceFile backup;
    if (FileOutcome opened = backup.open(m_backup, name); opened.isProblem()) {
        FileOutcome gone =
            FileOutcome::failed(Problem::BackupGone, opened.systemError, opened.systemReason);
        // failed() is used to carry the system's error and reason, which skipped() does not take;
        // the kind is then corrected.
        gone.kind = FileOutcome::Skipped;
        return gone;
    }
    if (FileOutcome writable = source->checkWritable(); writable.isProblem())
        return writable;

    out = std::make_unique<Replacement>();
    // The replacement takes over the open source, so source must not be used after this line.
    FileOutcome started = out->start(std::move(source), nullptr, name);
    if (started.isProblem()) {
        out.reset();
        return started;
    }
    out->keepModified(backup.stamp().modified);
    // The same digest object now hashes the back-up while it is copied, so the bytes checked are
    // the very bytes written. The verdict comes only after the last block, when the new content is
    // complete but not yet in place.
    hash.reset();
    FileOutcome copied = readThrough(backup, [&](const char *data, qsizetype size) {
        hash.add(data, size);
        return out->write(data, size);
    });
    if (!copied.isProblem() && hash.result() != file.backupDigest)
        copied = FileOutcome::skipped(Problem::BackupChanged);
    if (copied.isProblem()) {
        out.reset(); // dropped: the file stays as it is
        return copied;
    }
    // Provisional: commitGroup() reports the outcome of the commit in its stead.
    return FileOutcome::changed();
}

void Undo::commitGroup()
{
    // A queue is only ever started by a file with a replacement, so when the group is empty there
    // is nothing queued either.
    const QList<FileOutcome> outcomes = m_group.commit(m_progress);
    const QList<Queued> queued = std::move(m_queue);
    m_queue.clear();
    for (const Queued &file : queued)
        report(file.name, file.pendingIndex < 0 ? file.outcome : outcomes.at(file.pendingIndex));
}

void Undo::report(const QString &name, const FileOutcome &outcome)
{
    if (outcome.kind == FileOutcome::Changed)
        ++m_result.changedCount;
    // A file found already put back is neither counted nor listed, but the sink still hears of it.
    if (outcome.isProblem())
        m_result.listed.append({name, outcome});
    if (m_progress)
        m_progress({RunProgress::Phase::Done, name, 0, 0, outcome});
}

} // namespace

LastRun lastRun(const QString &directory)
{
    Folder folder;
    Folder bak;
    return find(folder, bak, directory);
}

UndoResult undoLastRun(const QString &directory, const ProgressSink &progress,
                       const bool *stopRequested)
{
    Undo undo(progress, stopRequested);
    return undo.go(directory);
}

} // namespace zembrit
