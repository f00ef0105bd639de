#include "core/run/undo.h"

#include "core/run/runrecord.h"

#include "core/files/filesystem.h"
#include "core/files/system.h"
#include "core/platform/fileops.h"
#include "core/platform/systemname.h"
#include "core/run/commit.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace zembrit
{

namespace
{

using Problem = FileOutcome::Problem;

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
    std::vector<char> buffer(fileBlockBytes);
    SystemError error = file.rewind();
    while (!error.failed()) {
        const qsizetype got = file.read(buffer.data(), fileBlockBytes, error);
        if (got <= 0)
            break;
        if (FileOutcome taken = take(buffer.data(), got); taken.isProblem())
            return taken;
    }
    if (error.failed())
        return FileOutcome::failed(Problem::ReadFailed, error.code, error.text);
    return FileOutcome::unchanged();
}

// Whether no undo has anything left to do with the file: put back, or changed for good.
bool isDone(const RecordedFile &file)
{
    return file.restored || file.leftAlone;
}

// Whether an undo that left the file alone so would leave it so again: it is no longer what
// the run wrote, or its back-up is no longer what the run put there. A file that could not be
// written (read-only) or was busy is tried again.
bool leftForGood(const FileOutcome &outcome)
{
    switch (outcome.problem) {
    case Problem::ChangedSinceRun:
    case Problem::GoneSinceRun:
    case Problem::BackupGone:
    case Problem::BackupChanged:
    case Problem::BackupIsLink:
    case Problem::LinkLeadsOut:
        return true;
    default:
        return false;
    }
}

// The folder's last run as its record tells it. alone: the folder and its bak are held for an
// undo first, so that no run changes them (or the record) meanwhile; stamp takes the record's.
LastRun find(Folder &folder, Folder &bak, const QString &directory, bool alone = false,
             FileStamp *stamp = nullptr)
{
    LastRun last;
    if (const SystemError error = folder.open(directory); error.failed()) {
        last.state = UndoState::FolderFailed;
        last.reason = error.text;
        return last;
    }
    if (bak.open(joinPath(directory, QStringLiteral("bak"))).failed())
        return last; // no bak, no record
    if (alone && !(folder.holdAlone() && bak.holdAlone())) {
        last.state = UndoState::Busy;
        return last;
    }
    switch (runrecord::read(bak, last.record, stamp)) {
    case runrecord::Found::No:
        last.state = UndoState::NoRecord;
        break;
    case runrecord::Found::Unreadable:
        last.state = UndoState::Unreadable;
        break;
    case runrecord::Found::TooBig:
        last.state = UndoState::TooBig;
        break;
    case runrecord::Found::Yes: {
        const QList<RecordedFile> &files = last.record.files;
        const bool allDone = std::all_of(files.begin(), files.end(), isDone);
        const QString &runFolder = last.record.folder;
        last.state = !runFolder.isEmpty() && runFolder != runrecord::folderKey(folder)
                         ? UndoState::OtherFolder
                     : !last.record.backUp           ? UndoState::NoBackup
                     : files.isEmpty()               ? UndoState::NoRecord
                     : last.record.undone || allDone ? UndoState::AlreadyUndone
                                                     : UndoState::Ready;
        break;
    }
    }
    return last;
}

// Whether the record in bak is still the one read (stamp, as appends keep it up to date).
bool recordAsRead(const OpenFolder &bak, const FileStamp &stamp)
{
    sys::Handle file = -1;
    FileStamp now;
    bool regular = false;
    const bool opened = !sys::openEntry(bak, runrecord::fileName, file, now, regular).failed();
    sys::closeFile(file);
    return opened && regular && now.volume == stamp.volume && now.id == stamp.id &&
           now.size == stamp.size;
}

// The back-ups in bak that the record does not name: the files of a run whose record was cut
// short, which no undo can reach (old back-ups of earlier runs may be among them).
qsizetype backupsNotNamed(const OpenFolder &bak, const RunRecord &record)
{
    QSet<QByteArray> named;
    for (const RecordedFile &file : record.files)
        named.insert(file.name);
    qsizetype count = 0;
    for (const QByteArray &name : sys::folderEntries(bak)) {
        QByteArray tag;
        qint64 pid = 0;
        if (named.contains(name) || sys::sameName(name, runrecord::fileName) ||
            temporaryname::parse(name, tag, pid) || !sys::isPlainFile(bak, name))
            continue;
        ++count;
    }
    return count;
}

// An undo's words where the commit speaks of a run.
FileOutcome asUndo(FileOutcome outcome)
{
    if (outcome.problem == Problem::ChangedDuringRun)
        outcome.problem = Problem::ChangedDuringUndo;
    else if (outcome.problem == Problem::Stopped)
        outcome.problem = Problem::UndoStopped;
    return outcome;
}

// The undo, file by file in the run's order; the files put back wait in a commit group, as a
// run's do, and are reported in order once in place, and marked on the record.
class Undo
{
public:
    Undo(const ProgressSink &progress, const bool *stop) : m_progress(progress), m_stop(stop) {}

    UndoResult go(const QString &directory);

private:
    struct Queued {
        qsizetype index; // in the record
        QString name;
        FileOutcome outcome;
        int pendingIndex;
    };

    FileOutcome prepare(const RecordedFile &file, const QString &name,
                        std::unique_ptr<Replacement> &out, bool &backAlready);
    void commitGroup();
    void report(const Queued &file, const FileOutcome &outcome);
    bool stopRequested() const { return m_stop && *m_stop; }

    const ProgressSink &m_progress;
    const bool *m_stop;
    ContentDigest::Kind m_digestKind = ContentDigest::Kind::Fast; // the record's
    Folder m_folder;
    Folder m_backup;
    CommitGroup m_group;
    QList<Queued> m_queue;
    RunResult m_result;
    RunRecord *m_record = nullptr;
    FileStamp m_place;       // the record's stamp, as this undo's lines keep it
    bool m_marksKept = true; // every file put back is marked on the record
};

UndoResult Undo::go(const QString &directory)
{
    UndoResult undo;
    undo.run = find(m_folder, m_backup, directory, true, &m_place);
    if (undo.run.state != UndoState::Ready)
        return undo;
    m_digestKind = undo.run.record.digestKind;
    m_record = &undo.run.record;
    if (m_record->cutShort)
        undo.unreached = backupsNotNamed(m_backup, *m_record);
    // The record's own list, not a copy: a mark set on it would make the copy a second list.
    QList<RecordedFile> &files = m_record->files;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const RecordedFile &file = files.at(i);
        undo.restoredBefore += file.restored;
        if (isDone(file))
            continue;
        if (stopRequested()) {
            m_result.stopped = true;
            break;
        }
        const QString name = nameOf(file.name);
        std::unique_ptr<Replacement> out;
        bool backAlready = false;
        const FileOutcome outcome = prepare(file, name, out, backAlready);
        if (backAlready)
            files[i].restored = true; // by an undo cut short: marked with the group
        if (out)
            m_queue.append({i, name, outcome, m_group.add(std::move(out))});
        else if (m_queue.isEmpty() && !backAlready && !leftForGood(outcome))
            report({i, name, outcome, -1}, outcome);
        else
            m_queue.append({i, name, outcome, -1});
        if (m_group.isDue())
            commitGroup();
    }
    commitGroup();
    const QList<RecordedFile> &now = m_record->files;
    const bool allDone = std::all_of(now.begin(), now.end(), isDone);
    // Said undone once no file is left to do, and only over the record this undo read.
    if (allDone && m_marksKept && recordAsRead(m_backup, m_place)) {
        m_record->undone = true;
        runrecord::write(m_backup, *m_record);
    }
    undo.result = m_result;
    return undo;
}

FileOutcome Undo::prepare(const RecordedFile &file, const QString &name,
                          std::unique_ptr<Replacement> &out, bool &backAlready)
{
    auto source = std::make_unique<SourceFile>();
    if (FileOutcome opened = source->open(m_folder, name); opened.isProblem()) {
        if (sys::isNotThere({opened.systemError, {}}))
            return FileOutcome::skipped(Problem::GoneSinceRun);
        return opened;
    }
    // Only an entry of the folder is written: a link to a file elsewhere is not followed.
    if (!source->isEntryOf(m_folder))
        return FileOutcome::skipped(Problem::LinkLeadsOut);
    bool busy = false;
    if (!source->tryLock(busy))
        return FileOutcome::skipped(Problem::LockedByRun);
    ContentDigest hash(m_digestKind);
    if (FileOutcome read = readThrough(*source,
                                       [&](const char *data, qsizetype size) {
                                           hash.add(data, size);
                                           return FileOutcome::unchanged();
                                       });
        read.isProblem())
        return read;
    const QByteArray now = hash.result();
    if (now == file.backupDigest) {
        backAlready = true; // put back already, by an undo cut short
        return FileOutcome::unchanged();
    }
    if (now != file.writtenDigest)
        return FileOutcome::skipped(Problem::ChangedSinceRun);

    SourceFile backup;
    if (FileOutcome opened = backup.open(m_backup, name); opened.isProblem()) {
        FileOutcome gone =
            FileOutcome::failed(Problem::BackupGone, opened.systemError, opened.systemReason);
        gone.kind = FileOutcome::Skipped;
        return gone;
    }
    if (backup.isLink())
        return FileOutcome::skipped(Problem::BackupIsLink);
    if (FileOutcome writable = source->checkWritable(); writable.isProblem())
        return writable;

    out = std::make_unique<Replacement>();
    FileOutcome started = out->start(std::move(source), nullptr, name);
    if (started.isProblem()) {
        out.reset();
        return started;
    }
    out->keepModified(backup.stamp().modified);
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
    return FileOutcome::changed();
}

void Undo::commitGroup()
{
    const QList<FileOutcome> outcomes = m_group.commit(m_progress);
    const QList<Queued> queued = std::move(m_queue);
    m_queue.clear();
    // The files back in place are marked on the record before they are reported.
    QByteArray lines;
    for (const Queued &file : queued) {
        RecordedFile &recorded = m_record->files[file.index];
        const FileOutcome &outcome =
            file.pendingIndex < 0 ? file.outcome : outcomes.at(file.pendingIndex);
        if (recorded.restored || outcome.kind == FileOutcome::Changed) {
            recorded.restored = true;
            lines += runrecord::restoredLine(recorded.name);
        } else if (leftForGood(outcome)) {
            recorded.leftAlone = true;
            lines += runrecord::leftAloneLine(recorded.name);
        }
    }
    if (!lines.isEmpty() && m_marksKept)
        m_marksKept = runrecord::append(m_backup, m_place, lines);
    for (const Queued &file : queued)
        report(file, file.pendingIndex < 0 ? file.outcome : outcomes.at(file.pendingIndex));
}

void Undo::report(const Queued &file, const FileOutcome &given)
{
    const FileOutcome outcome = asUndo(given);
    if (outcome.kind == FileOutcome::Changed)
        ++m_result.changedCount;
    if (outcome.isProblem())
        m_result.listed.append({file.name, outcome});
    if (m_progress)
        m_progress({RunProgress::Phase::Done, file.name, 0, 0, outcome});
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
