#include "core/replace/commit.h"

#include "core/replace/testhooks.h"

#include <QSemaphore>
#include <QSet>
#include <QThreadPool>

namespace zembrit
{

namespace
{
// Syncs in flight at once: enough for the file system to join them, few enough for a small disk.
constexpr int syncThreads = 64;
// How long an idle sync thread is kept for the next group: a run commits a group at least every
// tenth of a second while it changes files.
constexpr int syncThreadIdleMilliseconds = 5000;

QThreadPool &syncPool()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(syncThreads);
        created->setExpiryTimeout(syncThreadIdleMilliseconds);
        return created;
    }();
    return *pool;
}

// How long the run's thread waits for a sync before it lets the window answer again.
constexpr int waitSliceMilliseconds = 50;
} // namespace

CommitGroup::CommitGroup() = default;
CommitGroup::~CommitGroup() = default;

int CommitGroup::add(std::unique_ptr<Replacement> replacement)
{
    if (m_entries.empty())
        m_sinceFirst.start();
    m_bytes += replacement->written();
    m_entries.push_back(std::move(replacement));
    return int(m_entries.size() - 1);
}

bool CommitGroup::isDue() const
{
    return m_entries.size() >= size_t(maxFiles) || m_bytes >= maxBytes ||
           (!m_entries.empty() && m_sinceFirst.elapsed() >= maxMilliseconds);
}

QList<FileOutcome> CommitGroup::commit(const ProgressSink &progress,
                                       QList<QPair<int, FileIdentity>> *placed,
                                       const std::function<FileOutcome()> &beforeRenames)
{
    const qsizetype count = qsizetype(m_entries.size());
    QList<FileOutcome> outcomes(count, FileOutcome::changed());
    if (count == 0)
        return outcomes;

    // First every new content and back-up on disk, then the renames: a rename never points a
    // name at data that a crash could still lose.
    QSemaphore finished;
    for (qsizetype i = 0; i < count; ++i) {
        Replacement *replacement = m_entries[size_t(i)].get();
        FileOutcome *outcome = &outcomes[i];
        syncPool().start([replacement, outcome, &finished] {
            callTestHook(Hook::Syncing, replacement->name());
            if (FileOutcome synced = replacement->syncData(); synced.isProblem())
                *outcome = synced;
            finished.release();
        });
    }
    for (qsizetype done = 0; done < count;) {
        if (finished.tryAcquire(1, waitSliceMilliseconds))
            ++done;
        if (progress)
            progress({RunProgress::Phase::Committing, {}, done, count, {}});
    }

    if (beforeRenames) {
        if (const FileOutcome refused = beforeRenames(); refused.isProblem()) {
            for (FileOutcome &outcome : outcomes)
                if (!outcome.isProblem())
                    outcome = refused;
            m_entries.clear(); // each new file and back-up dropped: the targets stay as they were
            m_bytes = 0;
            return outcomes;
        }
    }

    QList<const Folder *> renamedIn;
    QSet<QString> seen;
    auto note = [&](const Folder *folder) {
        if (folder && !seen.contains(folder->path())) {
            seen.insert(folder->path());
            renamedIn.append(folder);
        }
    };
    for (qsizetype i = 0; i < count; ++i) {
        Replacement &replacement = *m_entries[size_t(i)];
        if (outcomes[i].isProblem())
            continue;
        outcomes[i] = replacement.putInPlace();
        if (!outcomes[i].isProblem()) {
            note(&replacement.home());
            note(replacement.backupFolder());
            if (placed)
                placed->append({int(i), replacement.placedIdentity()});
        }
    }
    // The renames themselves on disk. A failure here leaves each name with its old or its new
    // content in full, so the files stay counted.
    for (const Folder *folder : std::as_const(renamedIn))
        folder->sync();

    m_entries.clear();
    m_bytes = 0;
    return outcomes;
}

} // namespace zembrit
