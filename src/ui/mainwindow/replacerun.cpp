#include "ui/mainwindow/replacerun.h"

#include "ui/mainwindow/captions.h"
#include "ui/mainwindow/runtexts.h"
#include "ui/platform/messagebox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

namespace zembrit
{

namespace
{
// Milliseconds between two file captions: about a frame of the screen.
constexpr qint64 captionInterval = 16;
} // namespace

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
    // A caption, and the pending events with it, at most once a frame: a caption per file costs
    // the X server a round of work, and over thousands of small files that was most of the run.
    // The first file is named at once and the last before the count message.
    QElapsedTimer sinceCaption;
    QString lastName;
    QString shownName;
    QString workingName;
    const auto progress = [&](const QString &name, const FileOutcome &) {
        lastName = name;
        // A file that showed how far it had got is always named once done.
        if (sinceCaption.isValid() && sinceCaption.elapsed() < captionInterval &&
            name != workingName)
            return;
        sinceCaption.start();
        shownName = name;
        m_window->setWindowTitle(progressCaption(directory, name));
        QCoreApplication::processEvents();
    };
    const auto working = [&](const QString &name, qint64 done, qint64 total) {
        if (!name.isEmpty()) { // an empty name: a commit, which keeps the file's caption
            m_window->setWindowTitle(workingCaption(directory, name, done, total));
            workingName = name;
        }
        QCoreApplication::processEvents();
    };
    const RunResult result = runReplace(request, progress, &m_stopRequested, working);
    if (lastName != shownName)
        m_window->setWindowTitle(progressCaption(directory, lastName));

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
