// The two processes of run_soak.py: a run over a list of names, and a writer that appends
// numbered lines to files of that list at random moments meanwhile.
//   bench_soak run <dir> <list file> <find> <replacement> [backup]
//       prints: changed=N changed_during_run=N other_problems=N seconds=S
//   bench_soak write <dir> <list file> <mean microseconds between lines> <seed> <first n> <log>
//       appends "appended by the writer, line <n>" lines (n counting from first n) until
//       SIGTERM, then writes one "<n> <name>" line per line appended into the log file
#include "core/run/run.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

using namespace zembrit;

namespace
{

QStringList readNames(const char *listFile)
{
    QFile file(QString::fromLocal8Bit(listFile));
    QStringList names;
    if (!file.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            names << QString::fromUtf8(line);
    return names;
}

int run(int argc, char *argv[])
{
    RunRequest request;
    request.directory = QString::fromLocal8Bit(argv[2]);
    request.names = readNames(argv[3]);
    request.findText = QString::fromLocal8Bit(argv[4]);
    request.replacementText = QString::fromLocal8Bit(argv[5]);
    request.backUp = argc > 6 && QByteArray(argv[6]) == "backup";
    QElapsedTimer timer;
    timer.start();
    const RunResult result = runReplace(request);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    int changedDuringRun = 0;
    for (const ListedFile &problem : result.listed)
        changedDuringRun += problem.outcome.problem == FileOutcome::Problem::ChangedDuringRun;
    std::printf("changed=%d changed_during_run=%d other_problems=%d seconds=%.3f\n",
                result.changedCount, changedDuringRun, int(result.listed.size()) - changedDuringRun,
                seconds);
    return 0;
}

std::atomic<bool> stopWriting{false};

void onTerm(int)
{
    stopWriting = true;
}

int write(char *argv[])
{
    const QByteArray dir = argv[2];
    const QStringList names = readNames(argv[3]);
    const double meanUs = std::atof(argv[4]);
    std::mt19937_64 random(std::strtoull(argv[5], nullptr, 10));
    struct sigaction action = {};
    action.sa_handler = onTerm;
    ::sigaction(SIGTERM, &action, nullptr);
    if (names.isEmpty())
        return 2;

    std::uniform_int_distribution<int> pick(0, int(names.size()) - 1);
    std::uniform_real_distribution<double> pause(0, 2 * meanUs);
    std::vector<std::pair<quint64, int>> appended;
    for (quint64 n = std::strtoull(argv[6], nullptr, 10); !stopWriting; ++n) {
        const int index = pick(random);
        const QByteArray path = dir + '/' + names[index].toUtf8();
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            const QByteArray line = "appended by the writer, line " + QByteArray::number(n) + '\n';
            if (::write(fd, line.constData(), size_t(line.size())) == line.size())
                appended.emplace_back(n, index);
            ::close(fd);
        }
        const double us = pause(random);
        const timespec wait{time_t(us / 1e6), long(std::fmod(us, 1e6) * 1000)};
        ::nanosleep(&wait, nullptr);
    }

    FILE *log = std::fopen(argv[7], "w");
    if (!log)
        return 1;
    for (const auto &[n, index] : appended)
        std::fprintf(log, "%llu %s\n", static_cast<unsigned long long>(n),
                     names[index].toUtf8().constData());
    std::fclose(log);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && argc >= 6)
        return run(argc, argv);
    if (mode == "write" && argc >= 8)
        return write(argv);
    std::fprintf(stderr, "usage: see the head of bench_soak.cpp\n");
    return 2;
}
