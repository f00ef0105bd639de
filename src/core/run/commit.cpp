#include "core/run/commit.h"

#include "core/files/testhooks.h"

#include <QSemaphore>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

namespace zembrit
{

namespace
{
// Syncs in flight at once, each on a thread of its own: enough for the file system to join them
// into few journal commits, few enough that a run's threads stay a handful on any machine.
constexpr int syncThreadsAtMost = 8;

// How long the run's thread waits for a sync before it lets the window answer again.
constexpr int waitSliceMilliseconds = 50;

// The syncs of one commit, taken in turn by whichever thread is free: a thread the system could
// not start leaves its share to the others, and to the run's own thread where none started.
class Syncs
{
public:
    Syncs(std::vector<std::unique_ptr<Replacement>> &entries, QList<FileOutcome> &outcomes)
        : m_entries(entries), m_outcomes(outcomes.data()) // detached here, on one thread
    {
    }

    // Syncs until none is left to take, or until one has run out of memory (the rest are left).
    void work()
    {
        for (;;) {
            const qsizetype index = m_next++;
            if (index >= qsizetype(m_entries.size()))
                return;
            Replacement &replacement = *m_entries[size_t(index)];
            try {
                callTestHook(Hook::Syncing, replacement.name());
                if (FileOutcome synced = replacement.syncData(); synced.isProblem())
                    m_outcomes[index] = synced;
            } catch (const std::bad_alloc &) {
                m_outOfMemory = true;
                m_next = qsizetype(m_entries.size()); // nothing more is taken
            }
            m_finished.release();
        }
    }

    QSemaphore &finished() { return m_finished; }
    bool outOfMemory() const { return m_outOfMemory; }

private:
    std::vector<std::unique_ptr<Replacement>> &m_entries;
    FileOutcome *m_outcomes;
    std::atomic<qsizetype> m_next = 0;
    std::atomic<bool> m_outOfMemory = false;
    QSemaphore m_finished;
};
} // namespace

CommitGroup::CommitGroup(int filesAtMost)
    : m_filesAtMost(size_t(std::clamp(filesAtMost, 1, maxFiles)))
{
}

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
    return m_entries.size() >= m_filesAtMost || m_bytes >= maxBytes ||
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
    Syncs syncs(m_entries, outcomes);
    std::vector<std::thread> threads;
    const qsizetype wanted = std::min<qsizetype>(count, syncThreadsAtMost);
    threads.reserve(size_t(wanted));
    for (qsizetype i = 0; i < wanted; ++i) {
        // A system short of threads or memory gets fewer: those started share the work.
        try {
            threads.emplace_back([&syncs] { syncs.work(); });
        } catch (const std::system_error &) {
            break;
        } catch (const std::bad_alloc &) {
            break;
        }
    }
    if (threads.empty()) {
        // Not one started: every sync on the run's own thread.
        syncs.work();
    } else {
        // Each sync taken ends with a release, and none is left untaken while a thread runs.
        for (qsizetype done = 0; done < count && !syncs.outOfMemory();) {
            if (syncs.finished().tryAcquire(1, waitSliceMilliseconds))
                ++done;
            if (progress)
                progress({RunProgress::Phase::Committing, {}, done, count, {}});
        }
    }
    for (std::thread &thread : threads)
        thread.join();
    if (syncs.outOfMemory())
        throw std::bad_alloc(); // the run's own thread stops the run, with the files as they were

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
