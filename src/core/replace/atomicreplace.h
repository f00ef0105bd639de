#pragma once
// Atomic replacement of files, committed in groups: each new content goes to a temporary file
// beside its target; a commit makes the whole group durable with one sync of the file system,
// and only then renames each temporary file over its target. A crash or a kill at any moment
// leaves every target with its old or its new content in full.
#include "core/replace/outcome.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>

#include <sys/types.h>

namespace zembrit {

// One temporary file being written: ".name.zembrit-XXXXXX" in the target's folder, so that
// a leftover of a killed run is recognisable and hidden from the file list.
class PendingFile
{
public:
    PendingFile() = default;
    ~PendingFile(); // an unfinished temporary file is removed
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    // target: the file to replace (a link already resolved); originalFd: the open original,
    // whose permissions, owner and group the new file gets as far as we may set them.
    FileOutcome open(const QString &target, int originalFd);
    FileOutcome write(const char *data, qsizetype size);
    // Closes the temporary file without flushing it; the group's commit does that.
    FileOutcome close();
    void discard();

private:
    friend class CommitGroup;
    QByteArray m_temp;
    QByteArray m_target;
    int m_fd = -1;
    qint64 m_size = 0;
    dev_t m_device = 0; // of the original, to notice a name met twice
    ino_t m_inode = 0;
};

class CommitGroup
{
public:
    // Bounds of a group: past any of them the run commits it.
    static constexpr int maxFiles = 64;
    static constexpr qint64 maxBytes = 32 * 1024 * 1024;
    static constexpr qint64 maxMilliseconds = 100;

    // Takes a closed pending file; backupCopy is the copy made for it in bak, or empty.
    // Returns its index in the group.
    int add(PendingFile &file, const QString &backupCopy);
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    bool isDue() const;
    // Whether the file at path (links followed) is one of the pending targets.
    bool holds(const QString &path) const;

    // Makes every temporary file and backup copy durable, renames each temporary file over
    // its target in order, and flushes the folders. Returns, per index, an empty string for a
    // file replaced, or the reason it was not (its temporary file is removed). Empties the group.
    QList<FileOutcome> commit();

private:
    struct Entry {
        QByteArray temp;
        QByteArray target;
        QByteArray backup;
        dev_t device;
        ino_t inode;
    };
    QList<Entry> m_entries;
    qint64 m_bytes = 0;
    QElapsedTimer m_sinceFirst;
};

// Test seam: called with the target's path each time a file joins a group.
void setPendingFileHook(std::function<void(const QString &target)> hook);

} // namespace zembrit
