#pragma once
// The window's side of one run, from the start button to the end: it locks the controls that
// could change the run's inputs, names each file in the caption and lets the window answer while
// the files are rewritten, holds the stop flag, shows what the run did, and gives the window back
// as it found it. The window hands the request to the run itself.
#include "core/run/run.h"
#include "core/run/undo.h"
#include "gui/mainwindow/mainwindowtexts.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

class QWidget;

namespace zembrit
{

class ReplaceRun
{
public:
    // The controls are locked at once and stay locked until the run is over. directory is the
    // run's, for the captions.
    ReplaceRun(QWidget *window, const QList<QWidget *> &locked, const QString &directory);
    ~ReplaceRun();
    ReplaceRun(const ReplaceRun &) = delete;
    ReplaceRun &operator=(const ReplaceRun &) = delete;

    // For runReplace: the caption naming each file done (and, for a long file, how far it has
    // got), with pending window events running in between; and the stop flag.
    ProgressSink progress();
    const bool *stopFlag() const { return &m_stopRequested; }

    // Once the run has returned: the count message (every changed file in its details), with
    // the last caption still showing, then
    // the "错误" box if any file was left as it was; then the title comes back and the controls
    // are unlocked as they were. After a close, no message: the program is ending.
    void finish(const RunResult &result);
    // The same once an undo has returned: the count of files put back and those an earlier undo
    // put back, then the files left as they are and the back-ups a record cut short leaves out.
    void finishUndo(const UndoResult &undo);
    // Memory ran out and the run stopped: says so, with the files changed until then.
    void finishOutOfMemory();

    // The window was closed: it leaves the screen at once, and the run stops at its next look,
    // inside a long file too (a commit under way still waits for its syncs).
    void stop();
    bool stopRequested() const { return m_stopRequested; }

private:
    void fileDone(const QString &name, const FileOutcome &outcome);
    void fileWorking(const QString &name, qint64 done, qint64 total);
    void committing();
    void waiting(const QString &name);
    void unlock();
    void end();

    struct Lock {
        QWidget *control;
        bool wasEnabled; // by itself, whatever its parent
    };
    QWidget *m_window;
    QList<Lock> m_locks;
    QString m_directory;
    bool m_stopRequested = false;
    QElapsedTimer m_sinceCaption; // since a file was last named
    QElapsedTimer m_sinceEvents;  // since pending events last ran
    QString m_lastName;           // the last file done
    QString m_shownName;          // the last file the caption named done
    QString m_workingName;        // the last file whose progress the caption showed
    QList<ChangedFile> m_changed; // in the run's order
};

} // namespace zembrit
