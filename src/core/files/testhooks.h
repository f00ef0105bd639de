#pragma once
// The test seam, one for the whole core: what a test installs, and nothing else bends the run.
// Moments of a file's way from its read to its rename, where a test can act as another program
// would (append to the target, delete it, rename another file over it) or as a slow disk; and
// attributes served stale, as a network or FUSE file system's cache may.
#include <QString>

#include <functional>

namespace zembrit
{

enum class Hook {
    FileRead,      // the target is read and will change
    FilePending,   // its new content is written and waits for the commit
    Syncing,       // on a commit's helper thread, its new content is about to be synced
    BeforeRename,  // the back-up, if any, waits under a temporary name in bak; the commit is
                   // about to check the target and rename over it
    BackupInPlace, // bak/<name> holds the back-up; the target's check and rename come next
};

struct TestHook {
    // Called with the moment and the file's path in the run's folder, as the run's list names
    // it. Syncing is called from the commit's helper threads, several at once, while the run
    // waits for them: a test that acts there must not touch what the other threads touch.
    std::function<void(Hook hook, const QString &path)> atMoment;
    // Every target counts as on a file system that caches attributes, and the checks of a
    // target's attributes see them as they were at its read, as such a cache may serve them.
    bool staleAttributes = false;
};

// Installs the seam; setTestHook({}) takes it away again.
void setTestHook(TestHook hook);
void callTestHook(Hook hook, const QString &path);
// Whether the seam serves attributes stale.
bool staleAttributes();

} // namespace zembrit
