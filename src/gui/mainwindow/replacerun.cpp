#include "gui/mainwindow/replacerun.h"

#include "gui/controls/messagebox.h"
#include "gui/mainwindow/mainwindowtexts.h"
#include "texts/runtexts.h"

#include <QCoreApplication>
#include <QWidget>

namespace zembrit
{

namespace
{
// Milliseconds between two file captions: about a frame of the screen.
constexpr qint64 captionInterval = 16;
} // namespace

ReplaceRun::ReplaceRun(QWidget *window, const QList<QWidget *> &locked, const QString &directory)
    : m_window(window), m_directory(directory)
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

// One thread, as the window has always had: the run lets pending events in by work done, so the
// window answers inside a long file and during a commit too.
ProgressSink ReplaceRun::progress()
{
    return [this](const RunProgress &progress) {
        using Phase = RunProgress::Phase;
        switch (progress.phase) {
        case Phase::Done:
            fileDone(progress.name, progress.outcome);
            break;
        // A file's work is shown as one figure: deciding how it reads takes the first half,
        // writing it the second.
        case Phase::Deciding:
            fileWorking(progress.name, progress.done / 2, progress.total);
            break;
        case Phase::Writing:
            fileWorking(progress.name, (progress.total + progress.done) / 2, progress.total);
            break;
        case Phase::Committing:
            committing();
            break;
        case Phase::Waiting:
            waiting(progress.name);
            break;
        }
    };
}

// A caption, and the pending events with it, at most once a frame: a caption per file costs the
// X server a round of work, and over thousands of small files that was most of the run. The
// first file is named at once and the last before the count message.
void ReplaceRun::fileDone(const QString &name, const FileOutcome &outcome)
{
    if (outcome.kind == FileOutcome::Changed)
        m_changed.append({name, outcome.replacements});
    m_lastName = name;
    // A file that showed how far it had got is always named once done.
    if (m_sinceCaption.isValid() && m_sinceCaption.elapsed() < captionInterval &&
        name != m_workingName)
        return;
    m_sinceCaption.start();
    m_shownName = name;
    m_window->setWindowTitle(progressCaption(m_directory, name));
    m_sinceEvents.start();
    QCoreApplication::processEvents();
}

void ReplaceRun::fileWorking(const QString &name, qint64 done, qint64 total)
{
    m_window->setWindowTitle(workingCaption(m_directory, name, done, total));
    m_workingName = name;
    m_sinceEvents.start();
    QCoreApplication::processEvents();
}

// Another run of the program holds the file: the caption says so while the run waits.
void ReplaceRun::waiting(const QString &name)
{
    m_window->setWindowTitle(waitingCaption(m_directory, name));
    m_workingName = name;
    m_sinceEvents.start();
    QCoreApplication::processEvents();
}

// A commit keeps the file's caption; it calls in as each file is synced, so the events too wait
// for a frame to pass.
void ReplaceRun::committing()
{
    if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < captionInterval)
        return;
    m_sinceEvents.start();
    QCoreApplication::processEvents();
}

void ReplaceRun::finish(const RunResult &result)
{
    if (!m_stopRequested) {
        if (m_lastName != m_shownName)
            m_window->setWindowTitle(progressCaption(m_directory, m_lastName));
        showInformation(m_window, finalMessageText(result.changedCount),
                        changedFilesDetails(m_directory, m_changed));
        if (!result.listed.isEmpty())
            showError(m_window, listedText(m_directory, result.listed),
                      listedDetails(m_directory, result.listed));
    }
    end();
}

void ReplaceRun::finishUndo(const UndoResult &undo)
{
    const RunResult &result = undo.result;
    if (!m_stopRequested) {
        if (m_lastName != m_shownName)
            m_window->setWindowTitle(progressCaption(m_directory, m_lastName));
        QStringList restored;
        for (const ChangedFile &file : std::as_const(m_changed))
            restored.append(file.name);
        // The lines the command line writes after its count, in the same order.
        QString counted = undoFinalMessageText(result.changedCount);
        if (undo.restoredBefore > 0)
            counted += u'\n' + restoredBeforeText(undo.restoredBefore);
        showInformation(m_window, counted, restoredFilesDetails(m_directory, restored));
        QStringList problems;
        if (undo.run.record.cutShort)
            problems.append(unreachedText(undo.unreached));
        if (!result.listed.isEmpty())
            problems.append(undoListedText(m_directory, result.listed));
        if (!problems.isEmpty())
            showError(m_window, problems.join(QStringLiteral("\n\n")),
                      listedDetails(m_directory, result.listed));
    }
    end();
}

void ReplaceRun::finishOutOfMemory()
{
    if (!m_stopRequested)
        showError(m_window, outOfMemoryText() + u'\n' + finalMessageText(m_changed.size()),
                  changedFilesDetails(m_directory, m_changed));
    end();
}

void ReplaceRun::end()
{
    m_window->setWindowTitle(titleCaption());
    unlock();
    // A window that left the screen before its close does not count as the last one to close,
    // so the program is ended here.
    if (m_stopRequested)
        QCoreApplication::quit();
}

// Whoever closed the window sees it go now, not when the disk is done: a commit's syncs can take
// seconds, and the run only returns once they are back, as each file must be old or new in full.
void ReplaceRun::stop()
{
    m_stopRequested = true;
    m_window->hide();
}

void ReplaceRun::unlock()
{
    for (const Lock &lock : std::as_const(m_locks))
        lock.control->setEnabled(lock.wasEnabled);
    m_locks.clear();
}

} // namespace zembrit
