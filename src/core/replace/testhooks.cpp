/*
 * Keeps one callback and one flag for the whole process in function-local statics, shared by
 * setters and readers; while the callback is empty, callTestHook does nothing.
 */
#include "core/replace/testhooks.h"

namespace zembrit
{

namespace
{
TestHook &testHook()
{
    static TestHook hook;
    return hook;
}
bool &stale()
{
    static bool value = false;
    return value;
}
} // namespace

void setTestHook(TestHook hook)
{
    testHook() = std::move(hook);
}

void callTestHook(Hook hook, const QString &path)
{
    if (testHook())
        testHook()(hook, path);
}

void setStaleAttributes(bool value)
{
    stale() = value;
}

bool staleAttributes()
{
    return stale();
}

} // namespace zembrit
