// Rewrites files through a run and exits: the crash test kills it somewhere on the way, the
// safety test runs it as an unprivileged user.
//   rewritechild [--backup] [--as-user USER] [--kill-at POINT NAME] directory find replacement
//                names...
// --as-user drops to USER (all groups too) before anything else; --kill-at makes the child
// SIGKILL itself when the run reaches that hook point (its number) for that file. Each file's
// outcome is printed as it is reported: name, kind, problem, errno, reason, tab-separated.
// Exits 0 when every file was changed, 1 otherwise, 3 when the user cannot be taken.
#include "core/replace/run.h"
#include "core/replace/testhooks.h"

#include <QString>

#include <csignal>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace
{

bool becomeUser(const char *name)
{
#ifdef Q_OS_WIN
    std::fprintf(stderr, "no --as-user %s on Windows\n", name);
    return false;
#else
    const passwd *user = ::getpwnam(name);
    if (!user) {
        std::fprintf(stderr, "no user %s\n", name);
        return false;
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 ||
        ::setuid(user->pw_uid) != 0) {
        std::perror("dropping to the user");
        return false;
    }
    return true;
#endif
}

// Ends the process at once, as a kill from outside would.
void killSelf()
{
#ifdef Q_OS_WIN
    // An exit status that Windows (and QProcess) reads as an abnormal end.
    TerminateProcess(GetCurrentProcess(), 0xC000013A); // STATUS_CONTROL_C_EXIT
#else
    ::raise(SIGKILL);
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    zembrit::RunRequest request;
    request.backUp = false;
    int killPoint = -1;
    QString killName;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--backup") == 0) {
            request.backUp = true;
        } else if (std::strcmp(argv[i], "--as-user") == 0 && i + 1 < argc) {
            if (!becomeUser(argv[++i]))
                return 3;
        } else if (std::strcmp(argv[i], "--kill-at") == 0 && i + 2 < argc) {
            killPoint = std::atoi(argv[++i]);
            killName = QString::fromLocal8Bit(argv[++i]);
        } else {
            return 2;
        }
    }
    if (argc - i < 4)
        return 2;
    request.directory = QString::fromLocal8Bit(argv[i]);
    request.findText = QString::fromLocal8Bit(argv[i + 1]);
    request.replacementText = QString::fromLocal8Bit(argv[i + 2]);
    for (i += 3; i < argc; ++i)
        request.names.append(QString::fromLocal8Bit(argv[i]));

    if (killPoint >= 0)
        zembrit::setTestHook([&](zembrit::Hook point, const QString &name) {
            if (int(point) == killPoint && name == killName)
                killSelf();
        });
    const zembrit::RunResult result = zembrit::runReplace(
        request,
        zembrit::whenFileDone([](const QString &name, const zembrit::FileOutcome &outcome) {
            std::printf("%s\t%d\t%d\t%d\t%s\n", name.toLocal8Bit().constData(), int(outcome.kind),
                        int(outcome.problem), outcome.systemError,
                        outcome.systemReason.toLocal8Bit().constData());
            std::fflush(stdout);
        }));
    return result.changedCount == request.names.size() ? 0 : 1;
}
