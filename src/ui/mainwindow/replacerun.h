#pragma once
// One run of the main window, from the start button to the end: it locks the controls that
// could change its inputs, lets the window answer while the files are rewritten, stops when
// asked to, shows what it did, and gives the window back as it found it.
#include "core/replace/run.h"

#include <QList>

class QWidget;

namespace zembrit
{

class ReplaceRun
{
public:
    // The controls are locked at once and stay locked until the run is over.
    ReplaceRun(QWidget *window, const QList<QWidget *> &locked);
    ~ReplaceRun();
    ReplaceRun(const ReplaceRun &) = delete;
    ReplaceRun &operator=(const ReplaceRun &) = delete;

    // Rewrites the files, with the caption naming each file done (and, for a long file, how
    // far it has got) and pending window events running in between. Then the count message,
    // with the last caption still showing, then the "错误" box if any file was left as it was;
    // then the title comes back and the controls are unlocked as they were.
    void exec(const RunRequest &request);

    // The window was closed: the run stops at its next look, inside a long file too.
    void stop() { m_stopRequested = true; }
    bool stopRequested() const { return m_stopRequested; }

private:
    void unlock();

    struct Lock {
        QWidget *control;
        bool wasEnabled; // by itself, whatever its parent
    };
    QWidget *m_window;
    QList<Lock> m_locks;
    bool m_stopRequested = false;
};

} // namespace zembrit
