#include "cli/console.h"

#include "core/platform/systemname.h"

#include <QCoreApplication>

#include <atomic>

#include <windows.h>

namespace zembrit
{

namespace
{
std::atomic<int> stopSignal{0};
std::atomic<bool> stopHandled{false};

HANDLE outputHandle = nullptr;
HANDLE errorHandle = nullptr;

// Runs on a thread of its own, which the system starts for the event.
BOOL WINAPI askToStop(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE; // closing the console, logging off: the system ends the program
    if (stopHandled.exchange(true))
        return FALSE; // the second one ends the program the usual way
    stopSignal = 2;   // as SIGINT
    return TRUE;
}

// A stream the parent redirected is kept; otherwise the console's own.
HANDLE streamHandle(DWORD which)
{
    const HANDLE given = GetStdHandle(which);
    if (given != nullptr && given != INVALID_HANDLE_VALUE)
        return given;
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    return console == INVALID_HANDLE_VALUE ? nullptr : console;
}

void writeLine(HANDLE to, const QString &line)
{
    if (!to)
        return;
    // A console takes the text itself, whatever its code page; a file or pipe gets UTF-8.
    const QString text = shownName(line) + QStringLiteral("\r\n");
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(to, &mode)) {
        WriteConsoleW(to, text.utf16(), DWORD(text.size()), &written, nullptr);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    WriteFile(to, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
}
} // namespace

void openConsole()
{
    // A window program has no console of its own; without one to attach to (started from
    // Explorer, or with both streams redirected) the output goes where the handles lead.
    AttachConsole(ATTACH_PARENT_PROCESS);
    outputHandle = streamHandle(STD_OUTPUT_HANDLE);
    errorHandle = streamHandle(STD_ERROR_HANDLE);
}

bool readStandardInput(QByteArray &bytes, QString &reason)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        reason = qt_error_string(int(ERROR_INVALID_HANDLE));
        return false;
    }
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(input, buffer, sizeof buffer, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE)
                return true; // the writer has closed its end
            reason = qt_error_string(int(error));
            return false;
        }
        if (got == 0)
            return true;
        bytes.append(buffer, int(got));
    }
}

QStringList systemArguments(int, char *[])
{
    return QCoreApplication::arguments(); // from the UTF-16 command line, whole
}

void writeOutput(const QString &line)
{
    writeLine(outputHandle, line);
}

void writeError(const QString &line)
{
    writeLine(errorHandle, line);
}

void catchStopRequests()
{
    SetConsoleCtrlHandler(askToStop, TRUE);
}

int stopRequestStatus()
{
    const int signal = stopSignal;
    return signal != 0 ? 128 + signal : 0;
}

} // namespace zembrit
