// The run: rewrites every file of the target list.
#include "ui/mainwindow/frmreplace.h"

#include "ui/mainwindow/captions.h"
#include "ui/platform/dirlistbox.h"
#include "ui/platform/drivelistbox.h"
#include "ui/platform/filelistbox.h"
#include "ui/platform/messagebox.h"
#include "core/platform/textops.h"
#include "core/replace/run.h"
#include "ui/mainwindow/runtexts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace zembrit {

// Copies the inputs out of the controls, locks them, runs the replacement on this same thread,
// then reports and unlocks. The m_running test stops a second run from starting while events are
// processed inside the first.
void frmReplace::startRun()
{
    if (m_running)
        return;
    RunRequest request;
    request.directory = File1->path();
    request.names.reserve(List1->count());
    for (int i = 0; i < List1->count(); ++i)
        request.names.append(List1->item(i)->text());
    request.findText = trimSpaces(Text1->text());
    request.replacementText = trimSpaces(Text2->text());
    request.backUp = Check1->isChecked();

    // Between two files the window answers the user; nothing that feeds the run may change.
    const QList<QWidget *> inputs = {Drive1,   Dir1,     File1,    List1,    Text1,
                                     Text2,    Check1,   Command1, Command2, Command3,
                                     Command4, Command5, Command7, Command8};
    for (QWidget *widget : inputs)
        widget->setEnabled(false);
    // Set before the first processEvents can deliver a close, so that closeEvent sees a run in
    // progress.
    m_running = true;
    m_stopRequested = false;
    m_changedCount = 0;

    const RunResult result = runReplace(
        request,
        [this, &request](const QString &name, const FileOutcome &) {
            setWindowTitle(progressCaption(request.directory, name));
            // Lets the window repaint and take a close request. closeEvent then sets
            // m_stopRequested, whose address runReplace was given.
            QCoreApplication::processEvents();
        },
        &m_stopRequested);
    m_changedCount = result.changedCount;

    showInformation(this, finalMessageText(m_changedCount));
    if (!result.problems.isEmpty())
        showError(this, problemsText(request.directory, result.problems));
    setWindowTitle(titleCaption());

    for (QWidget *widget : inputs)
        widget->setEnabled(true);
    // The loop above enabled everything, but the settings button may be on only while the filter
    // box is ticked.
    Command8->setEnabled(Check2->isChecked());
    // Must be cleared before the close below, or closeEvent would refuse it again.
    m_running = false;
    // The window was closed during the run: it goes now that the run is over.
    if (m_stopRequested)
        close();
}

// During a run, which includes its closing messages, the close is refused and remembered; startRun
// repeats it at the end.
void frmReplace::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        m_stopRequested = true;
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace zembrit
