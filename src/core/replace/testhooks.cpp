#include "core/replace/testhooks.h"

namespace zembrit
{

namespace
{
ReplaceHook &replaceHook()
{
    static ReplaceHook hook;
    return hook;
}
std::function<void(const QString &)> &pendingFileHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}
bool &stale()
{
    static bool value = false;
    return value;
}
std::function<void(const QString &)> &syncHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}
} // namespace

void setStaleAttributes(bool value)
{
    stale() = value;
}

bool staleAttributes()
{
    return stale();
}

void setReplaceHook(ReplaceHook hook)
{
    replaceHook() = std::move(hook);
}

void callReplaceHook(HookPoint point, const QString &name)
{
    if (replaceHook())
        replaceHook()(point, name);
}

void setPendingFileHook(std::function<void(const QString &target)> hook)
{
    pendingFileHook() = std::move(hook);
}

void callPendingFileHook(const QString &target)
{
    if (pendingFileHook())
        pendingFileHook()(target);
}

void setSyncHook(std::function<void(const QString &name)> hook)
{
    syncHook() = std::move(hook);
}

void callSyncHook(const QString &name)
{
    if (syncHook())
        syncHook()(name);
}

} // namespace zembrit
