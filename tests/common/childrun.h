#pragma once
// A run in a process of its own (the program replacechild.cpp), for the tests that must kill a
// run, drop it to another user, outlive a run that hangs or measure the memory a run takes.
// The child prints each file's outcome as it is reported, so a killed run still tells which
// files it had done.
#include "core/files/testhooks.h"
#include "core/run/run.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace childrun
{

struct Options {
    QString asUser; // drop to this user (all groups too) before the run; empty: stay
    // The child kills itself when the run reaches this hook point for the file named killAtName.
    std::optional<zembrit::Hook> killAt;
    QString killAtName;
    qint64 killAfterUs = -1; // kill the child from outside after this long; -1: never
    int timeoutMs = -1;      // kill it when it has not ended by then; -1: no limit
    qint64 limitKiB = -1;    // kill it as soon as its resident size passes this; -1: no limit
    bool undo = false;       // the undo of the folder's last run (undo.h) in place of the run
};

struct FileLine {
    QString name;
    zembrit::FileOutcome outcome; // kind, problem, node, system error and reason
};

struct Run {
    bool finished = false; // ended on its own, the run complete
    bool killed = false;   // ended by a kill, its own or ours
    int exitCode = -1;
    QString ending;        // how it ended, in words, for failure messages
    QList<FileLine> files; // in the order the run reported them
    qint64 maxRssKiB = -1; // the child's peak resident size (when killed for it, the size seen)

    int changedCount() const;
    QStringList changedNames() const;
    // The files a run's result lists: skipped or failed, or changed with a note.
    QList<zembrit::ListedFile> listed() const;
};

// Runs the request in the child, to its end or to a kill.
Run run(const zembrit::RunRequest &request, const Options &options = {});

// A child run that goes on beside the test (and beside a run of the test's own).
class Background
{
public:
    Background();
    ~Background();
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;
    bool start(const zembrit::RunRequest &request);
    // Waits until the child has said it waits for a file another run holds.
    bool waitUntilWaiting(int timeoutMs);
    Run finish();

private:
    struct Child;
    std::unique_ptr<Child> m_child;
};

// Listed files as a failure message shows them: name, problem or note, system error and reason.
QString describe(const QList<zembrit::ListedFile> &listed);

} // namespace childrun
