#pragma once
// Test seams: moments of a file's way from its read to its rename, where a test can act as
// another program would (append to the target, delete it, rename another file over it), and
// attributes served stale, as a network or FUSE file system's cache may.
#include <QString>

#include <functional>

namespace zembrit
{

enum class HookPoint {
    FileRead,      // the target is read and will change
    FilePending,   // its new content is written and waits for the commit
    BackupMade,    // the back-up waits under a temporary name in bak
    BeforeRename,  // the commit is about to check the target and rename over it
    BackupInPlace, // bak/<name> holds the back-up; the target's check and rename come next
};

using ReplaceHook = std::function<void(HookPoint point, const QString &name)>;
void setReplaceHook(ReplaceHook hook);
void callReplaceHook(HookPoint point, const QString &name);

// Has every target count as on a file system that caches attributes, and the checks of a
// target's attributes see them as they were at its read, as such a cache may serve them.
void setStaleAttributes(bool stale);
bool staleAttributes();

// Called with the target's path each time a file starts waiting for its commit.
void setPendingFileHook(std::function<void(const QString &target)> hook);
void callPendingFileHook(const QString &target);

// Called on a commit's helper thread with the file's name as its new content is synced: a test
// stands in for a slow disk here. Only the test that sets it is called from those threads.
void setSyncHook(std::function<void(const QString &name)> hook);
void callSyncHook(const QString &name);

} // namespace zembrit
