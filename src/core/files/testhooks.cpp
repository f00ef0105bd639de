/*
 * Keeps one TestHook for the whole process, which the commit's moments and the stale-attribute
 * check both read.
 */
#include "core/files/testhooks.h"

namespace zembrit
{

namespace
{
TestHook &testHook()
{
    static TestHook hook;
    return hook;
}
} // namespace

void setTestHook(TestHook hook)
{
    testHook() = std::move(hook);
}

void callTestHook(Hook hook, const QString &path)
{
    // An empty std::function throws when called, so it is tested first.
    if (testHook().atMoment)
        testHook().atMoment(hook, path);
}

bool staleAttributes()
{
    return testHook().staleAttributes;
}

} // namespace zembrit
