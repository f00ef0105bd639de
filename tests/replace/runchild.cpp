// Runs a replace over a list in a process of its own, for tests that must outlive a run that
// hangs or measure the memory a run takes. Arguments: directory, find text, replacement text,
// back-up (0 or 1), then the names. Prints a line a file, "<kind> <problem> <node> <name>", in
// the run's order, then "maxrss <KiB>", the peak resident size of this process.
#include "core/replace/run.h"

#include <QString>

#include <cstdio>

#include <csignal>

#ifdef Q_OS_WIN
#include <windows.h>

#include <psapi.h> // after windows.h, which it needs
#else
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

int main(int argc, char *argv[])
{
    if (argc < 6)
        return 2;
#ifndef Q_OS_WIN
    // A test killed meanwhile (by its time limit) takes this run with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    zembrit::RunRequest request;
    request.directory = QString::fromLocal8Bit(argv[1]);
    request.findText = QString::fromLocal8Bit(argv[2]);
    request.replacementText = QString::fromLocal8Bit(argv[3]);
    request.backUp = argv[4][0] == '1';
    for (int i = 5; i < argc; ++i)
        request.names.append(QString::fromLocal8Bit(argv[i]));
    zembrit::runReplace(request, zembrit::whenFileDone([](const QString &name,
                                                          const zembrit::FileOutcome &outcome) {
                            std::printf("%d %d %d %s\n", int(outcome.kind), int(outcome.problem),
                                        int(outcome.node), name.toLocal8Bit().constData());
                            std::fflush(stdout);
                        }));
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("maxrss %ld\n", long(memory.PeakWorkingSetSize / 1024));
#else
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("maxrss %ld\n", usage.ru_maxrss);
#endif
    return 0;
}
