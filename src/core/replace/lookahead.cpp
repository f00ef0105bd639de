#include "core/replace/lookahead.h"

#include "core/replace/rewrite.h"
#include "core/replace/textreader.h"

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zembrit
{

namespace
{

// How far the looks may run ahead of the run: enough that the run never waits for them while it
// writes a changed file, few enough that a look is seldom older than a moment.
constexpr qsizetype aheadAtMost = 256;
// More threads than this only queue up on the folder's locks in the system.
constexpr int threadsAtMost = 4;

} // namespace

class Lookahead::Shared
{
public:
    Shared(const Folder &folder, const QStringList &names) : m_folder(folder), m_names(names)
    {
        m_slots.resize(std::min(aheadAtMost, names.size()));
    }

    // One thread's share: the next name not yet taken, in order, until the names run out.
    void look(const QString &findText, const QString &replacementText)
    {
        Rewriter rewriter(findText, replacementText);
        for (;;) {
            qsizetype index;
            {
                std::unique_lock lock(m_mutex);
                m_roomAhead.wait(lock, [&] {
                    return m_quit || m_next >= m_names.size() || m_next < m_taken + aheadAtMost;
                });
                if (m_quit || m_next >= m_names.size())
                    return;
                index = m_next++;
            }
            std::optional<Settled> settled = lookAt(rewriter, m_names.at(index));
            std::lock_guard lock(m_mutex);
            Slot &slot = m_slots[size_t(index % aheadAtMost)];
            slot.settled = std::move(settled);
            slot.ready = true;
            if (index == m_taken)
                m_ready.notify_one();
        }
    }

    std::optional<Settled> next()
    {
        std::unique_lock lock(m_mutex);
        Slot &slot = m_slots[size_t(m_taken % aheadAtMost)];
        m_ready.wait(lock, [&] { return slot.ready; });
        std::optional<Settled> settled = std::move(slot.settled);
        slot = Slot();
        ++m_taken;
        m_roomAhead.notify_all();
        return settled;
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
        std::optional<Settled> settled;
    };

    std::optional<Settled> lookAt(Rewriter &rewriter, const QString &name) const
    {
        SourceFile source;
        // A file of more than a block is the run's: it reports its progress.
        if (!source.openToLook(m_folder, name) || source.size() > TextReader::blockSize)
            return std::nullopt;
        const std::optional<FileOutcome> outcome = rewriter.lookAt(source);
        if (!outcome)
            return std::nullopt;
        return Settled{*outcome, source.identity()};
    }

    const Folder &m_folder;
    const QStringList m_names;
    std::mutex m_mutex;
    std::condition_variable m_ready;     // the slot of the next name to take is filled
    std::condition_variable m_roomAhead; // a slot was taken, or the looking is to stop
    std::vector<Slot> m_slots;           // names[i]'s at i % aheadAtMost
    qsizetype m_next = 0;                // the first name no thread has taken to look at
    qsizetype m_taken = 0;               // the first name next() has not given out
    bool m_quit = false;
};

Lookahead::Lookahead(const Folder &folder, const QStringList &names, const QString &findText,
                     const QString &replacementText, int threads)
{
    if (threads <= 0 || names.isEmpty())
        return;
    // Asked here, once, before the threads share the folder.
    folder.cachesAttributes();
    m_shared = std::make_unique<Shared>(folder, names);
    for (int i = 0; i < threads; ++i)
        m_shared->threads.emplace_back(
            [this, findText, replacementText] { m_shared->look(findText, replacementText); });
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

std::optional<Lookahead::Settled> Lookahead::next()
{
    if (!m_shared)
        return std::nullopt;
    return m_shared->next();
}

} // namespace zembrit
