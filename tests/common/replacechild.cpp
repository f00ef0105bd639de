// A run in a process of its own, started by childrun.cpp, which reads what it prints:
//   replacechild [--backup] [--undo] [--as-user USER] [--kill-at POINT NAME] directory find
//                replacement names...
// --undo undoes the folder's last run instead (find, replacement and names are not used).
// --as-user drops to USER (all groups too) before anything else; --kill-at has the child kill
// itself when the run reaches that hook point (its number) for that file. Each file's outcome
// is printed as it is reported, a line of tab-separated fields:
//   file  kind  problem  node  system-error  system-reason  name
// and at the end "peak  <KiB>", the peak resident size of this process; "waiting  name" once,
// when the run first waits for a file another run holds.
// Exits 0 when the run has ended, 2 on wrong arguments, 3 when the user cannot be taken.
#include "common/testsystem.h"
#include "core/files/testhooks.h"
#include "core/run/run.h"
#include "core/run/undo.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char *argv[])
{
    zembrit::RunRequest request;
    request.backUp = false;
    bool undo = false;
    int killPoint = -1;
    QString killName;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--backup") == 0) {
            request.backUp = true;
        } else if (std::strcmp(argv[i], "--undo") == 0) {
            undo = true;
        } else if (std::strcmp(argv[i], "--as-user") == 0 && i + 1 < argc) {
            if (!testsystem::becomeUser(argv[++i]))
                return 3;
        } else if (std::strcmp(argv[i], "--kill-at") == 0 && i + 2 < argc) {
            killPoint = std::atoi(argv[++i]);
            killName = QString::fromLocal8Bit(argv[++i]);
        } else {
            return 2;
        }
    }
    if (argc - i < 3)
        return 2;
    // After the drop to another user, which would undo it.
    testsystem::endWithParent();
    request.directory = QString::fromLocal8Bit(argv[i]);
    request.findText = QString::fromLocal8Bit(argv[i + 1]);
    request.replacementText = QString::fromLocal8Bit(argv[i + 2]);
    for (i += 3; i < argc; ++i)
        request.names.append(QString::fromLocal8Bit(argv[i]));

    if (killPoint >= 0)
        zembrit::setTestHook({.atMoment = [&](zembrit::Hook hook, const QString &name) {
            if (int(hook) == killPoint && name == killName)
                testsystem::killSelf();
        }});
    bool saidWaiting = false;
    const zembrit::ProgressSink print = [&](const zembrit::RunProgress &progress) {
        using Phase = zembrit::RunProgress::Phase;
        if (progress.phase == Phase::Waiting && !saidWaiting) {
            saidWaiting = true;
            std::printf("waiting\t%s\n", progress.name.toLocal8Bit().constData());
            std::fflush(stdout);
        }
        if (progress.phase != Phase::Done)
            return;
        const zembrit::FileOutcome &outcome = progress.outcome;
        std::printf("file\t%d\t%d\t%d\t%d\t%d\t%s\t%s\n", int(outcome.kind), int(outcome.problem),
                    int(outcome.note), int(outcome.node), outcome.systemError,
                    outcome.systemReason.toLocal8Bit().constData(),
                    progress.name.toLocal8Bit().constData());
        std::fflush(stdout);
    };
    if (undo)
        zembrit::undoLastRun(request.directory, print);
    else
        zembrit::runReplace(request, print);
    std::printf("peak\t%lld\n", static_cast<long long>(testsystem::ownPeakResidentKiB()));
    return 0;
}
