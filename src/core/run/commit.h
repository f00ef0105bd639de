#pragma once
// Changed files committed in groups: the new contents (and back-ups) of a whole group reach the
// disk together, each synced on its own descriptor with many syncs in flight, so the file system
// can join them into few journal commits and nobody waits for other programs' data; then each
// file is put in place in the run's order.
#include "core/files/filesystem.h"
#include "core/report/outcome.h"
#include "core/report/progress.h"

#include <QElapsedTimer>
#include <QList>

#include <functional>
#include <memory>

namespace zembrit
{

class CommitGroup
{
public:
    // Bounds of a group: past any of them the run commits it.
    static constexpr int maxFiles = 64;
    static constexpr qint64 maxBytes = 32 * 1024 * 1024;
    static constexpr qint64 maxMilliseconds = 100;

    // filesAtMost: the files held open together, below maxFiles where descriptors are short.
    explicit CommitGroup(int filesAtMost = maxFiles);
    ~CommitGroup();

    // Takes a replacement whose new content is written. Returns its index in the group.
    int add(std::unique_ptr<Replacement> replacement);
    bool isEmpty() const { return m_entries.empty(); }
    bool isDue() const;

    // Puts every replacement in place, or says per index why it was not (the target then is
    // as it was). progress (may be empty) hears of the commit each time a sync finishes and while
    // the disk is slow, so a window can keep answering. Empties the group.
    // placed (may be null) takes the identity of each new file put in place, by index.
    // beforeRenames (may be empty) is called once every file is on disk (and every digest asked
    // for is taken), before the first rename; where it gives back a problem (the record of the
    // files could not be written), no file is renamed and each has that outcome.
    QList<FileOutcome> commit(const ProgressSink &progress,
                              QList<QPair<int, FileIdentity>> *placed = nullptr,
                              const std::function<FileOutcome()> &beforeRenames = {});
    const Replacement &at(int index) const { return *m_entries[size_t(index)]; }

private:
    std::vector<std::unique_ptr<Replacement>> m_entries;
    size_t m_filesAtMost;
    qint64 m_bytes = 0;
    QElapsedTimer m_sinceFirst;
};

} // namespace zembrit
