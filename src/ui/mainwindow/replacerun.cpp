#include "ui/mainwindow/replacerun.h"

#include "ui/mainwindow/captions.h"
#include "ui/mainwindow/runtexts.h"
#include "ui/platform/messagebox.h"

#include <QCoreApplication>
#include <QWidget>

namespace zembrit
{

ReplaceRun::ReplaceRun(QWidget *window, const QList<QWidget *> &locked) : m_window(window)
{
    m_locks.reserve(locked.size());
    for (QWidget *control : locked) {
        m_locks.append({control, control->isEnabledTo(control->parentWidget())});
        control->setEnabled(false);
    }
}

ReplaceRun::~ReplaceRun()
{
    unlock();
}

void ReplaceRun::exec(const RunRequest &request)
{
    const QString &directory = request.directory;
    // One thread, as the window has always had: the run lets pending events in by work done,
    // so the window answers inside a long file and during a commit too.
    const auto progress = [this, &directory](const QString &name, const FileOutcome &) {
        m_window->setWindowTitle(progressCaption(directory, name));
        QCoreApplication::processEvents();
    };
    const auto working = [this, &directory](const QString &name, qint64 done, qint64 total) {
        if (!name.isEmpty()) // an empty name: a commit, which keeps the file's caption
            m_window->setWindowTitle(workingCaption(directory, name, done, total));
        QCoreApplication::processEvents();
    };
    const RunResult result = runReplace(request, progress, &m_stopRequested, working);

    showInformation(m_window, finalMessageText(result.changedCount));
    if (!result.problems.isEmpty())
        showError(m_window, problemsText(directory, result.problems),
                  problemsDetails(directory, result.problems));
    m_window->setWindowTitle(titleCaption());
    unlock();
}

void ReplaceRun::unlock()
{
    for (const Lock &lock : std::as_const(m_locks))
        lock.control->setEnabled(lock.wasEnabled);
    m_locks.clear();
}

} // namespace zembrit
