#include "cli/console.h"

#include "core/platform/systemname.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace zembrit
{

namespace
{
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void askToStop(int signal)
{
    // The first request decides the exit status.
    if (stopSignal == 0)
        stopSignal = signal;
}

void writeLine(std::FILE *to, std::FILE *other, const QString &line)
{
    std::fflush(other);
    QByteArray bytes = nameToSystem(line);
    if (bytes.isEmpty() && !line.isEmpty())
        bytes = shownName(line).toUtf8(); // a text no name read can hold: shown as text
    bytes += '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    // A reader that went away (`| head -1`) stops the run as Ctrl+C does; written at once, so
    // that it is noticed after the line it took.
    if (std::fflush(to) != 0 && errno == EPIPE && stopSignal == 0)
        stopSignal = SIGPIPE;
}
} // namespace

void openConsole() {}

bool readStandardInput(QByteArray &bytes, QString &reason)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got > 0) {
            bytes.append(buffer, got);
            continue;
        }
        if (errno != EINTR) {
            reason = qt_error_string(errno);
            return false;
        }
    }
}

QStringList systemArguments(int argc, char *argv[])
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(nameFromSystem(argv[i]));
    return arguments;
}

void writeOutput(const QString &line)
{
    writeLine(stdout, stderr, line);
}

void writeError(const QString &line)
{
    writeLine(stderr, stdout, line);
    std::fflush(stderr);
}

void catchStopRequests()
{
    struct sigaction action = {};
    action.sa_handler = askToStop;
    sigemptyset(&action.sa_mask);
    // A system call under way goes on; the handler goes after the first signal, so a second
    // one ends the program the usual way (the run's files stay whole: old or new).
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal asks the run to end, as an administrator's SIGTERM does.
    sigaction(SIGHUP, &action, nullptr);
    // A file past the size limit (ulimit -f) fails as a full disk does, its write with EFBIG:
    // it stays as it was and is listed with the reason, and the run goes on with the files that
    // fit, rather than the program ending between two steps of a commit.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed pipe is seen as a failed write (writeLine), not as a signal that ends the
    // program between two system calls.
    std::signal(SIGPIPE, SIG_IGN);
}

int stopRequestStatus()
{
    return stopSignal != 0 ? 128 + stopSignal : 0;
}

} // namespace zembrit
