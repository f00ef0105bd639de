#include "core/run/lookahead.h"

#include "core/run/rewrite.h"
#include "core/text/textreader.h"

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace zembrit
{

namespace
{

// Names are looked at in runs of this many, handed over together: a hand-over between threads
// costs system calls, which a file that stays as it is otherwise needs only four of.
constexpr qsizetype namesInARun = 32;
// How many runs of names the looks may be ahead of the run: enough that the run never waits for
// them while it writes a changed file, few enough that a look is seldom older than a moment.
constexpr qsizetype runsAheadAtMost = 8;
// More threads than this only queue up on the folder's locks in the system.
constexpr int threadsAtMost = 4;

} // namespace

class Lookahead::Shared
{
public:
    Shared(const Folder &folder, const QStringList &names)
        : m_folder(folder), m_names(names),
          m_runCount((names.size() + namesInARun - 1) / namesInARun)
    {
        m_slots.resize(size_t(std::min(runsAheadAtMost, m_runCount)));
    }

    // One thread's share: the next run of names not yet taken, in order, until they run out.
    // Memory that runs out leaves names without a look, the run's alone (the run then says so
    // if it stays short): a run taken is always handed over, so next() never waits in vain.
    void look(const QString &findText, const QString &replacementText)
    {
        std::optional<Rewriter> rewriter;
        try {
            rewriter.emplace(findText, replacementText);
        } catch (const std::bad_alloc &) {
        }
        for (;;) {
            qsizetype run;
            {
                std::unique_lock lock(m_mutex);
                m_roomAhead.wait(lock, [&] {
                    return m_quit || m_nextRun >= m_runCount ||
                           m_nextRun < m_takenRuns + runsAheadAtMost;
                });
                if (m_quit || m_nextRun >= m_runCount)
                    return;
                run = m_nextRun++;
            }
            std::vector<Look> looks;
            try {
                const qsizetype first = run * namesInARun;
                if (rewriter) {
                    looks.reserve(size_t(namesIn(run)));
                    for (qsizetype i = first; i < first + namesIn(run); ++i)
                        looks.push_back(lookAt(*rewriter, m_names.at(i)));
                }
            } catch (const std::bad_alloc &) {
            }
            std::lock_guard lock(m_mutex);
            Slot &slot = m_slots[size_t(run % runsAheadAtMost)];
            slot.looks = std::move(looks);
            slot.ready = true;
            if (run == m_takenRuns)
                m_ready.notify_one();
        }
    }

    // A name past the looks handed over has none: it is the run's alone.
    Look next()
    {
        if (m_given == m_inRun) {
            std::unique_lock lock(m_mutex);
            Slot &slot = m_slots[size_t(m_takenRuns % runsAheadAtMost)];
            m_ready.wait(lock, [&] { return slot.ready; });
            m_current = std::move(slot.looks);
            slot = Slot();
            m_inRun = namesIn(m_takenRuns);
            ++m_takenRuns;
            m_given = 0;
            m_roomAhead.notify_all();
        }
        const qsizetype at = m_given++;
        return at < qsizetype(m_current.size()) ? std::move(m_current[size_t(at)]) : Look();
    }

    void quit()
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_roomAhead.notify_all();
    }

    std::vector<std::thread> threads;

private:
    struct Slot {
        bool ready = false;
        std::vector<Look> looks;
    };

    qsizetype namesIn(qsizetype run) const
    {
        return std::min(namesInARun, m_names.size() - run * namesInARun);
    }

    Look lookAt(Rewriter &rewriter, const QString &name) const
    {
        Look look;
        SourceFile source;
        // A file of more than a block is the run's: it reports its progress.
        if (!source.openToLook(m_folder, name) || source.size() > TextReader::blockSize)
            return look;
        look.identity = source.identity();
        look.settled = rewriter.lookAt(source, &look.ahead);
        return look;
    }

    const Folder &m_folder;
    const QStringList m_names;
    const qsizetype m_runCount;
    std::mutex m_mutex;
    std::condition_variable m_ready;     // the next run of names to take is looked at
    std::condition_variable m_roomAhead; // a run was taken, or the looking is to stop
    std::vector<Slot> m_slots;           // run r's at r % runsAheadAtMost
    qsizetype m_nextRun = 0;             // the first run no thread has taken to look at
    qsizetype m_takenRuns = 0;           // runs next() has taken
    bool m_quit = false;
    // next()'s own, on the run's thread: the run of looks it gives out, its names, and how far.
    std::vector<Look> m_current;
    qsizetype m_inRun = 0;
    qsizetype m_given = 0;
};

Lookahead::Lookahead(const Folder &folder, const QStringList &names, const QString &findText,
                     const QString &replacementText, int threads)
{
    if (threads <= 0 || names.isEmpty())
        return;
    // Asked here, once, before the threads share the folder.
    folder.cachesAttributes();
    m_shared = std::make_unique<Shared>(folder, names);
    m_shared->threads.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i) {
        // A system short of threads gets fewer lookers, or none: the run then reads every file
        // itself, as on one processor.
        try {
            m_shared->threads.emplace_back(
                [this, findText, replacementText] { m_shared->look(findText, replacementText); });
        } catch (const std::system_error &) {
            break;
        } catch (const std::bad_alloc &) {
            break;
        }
    }
    if (m_shared->threads.empty())
        m_shared.reset();
}

Lookahead::~Lookahead()
{
    if (!m_shared)
        return;
    m_shared->quit();
    for (std::thread &thread : m_shared->threads)
        thread.join();
}

int Lookahead::threadsForThisMachine()
{
    const int processors = QThread::idealThreadCount();
    return processors < 2 ? 0 : std::min(processors, threadsAtMost);
}

Lookahead::Look Lookahead::next()
{
    if (!m_shared)
        return {};
    return m_shared->next();
}

} // namespace zembrit
