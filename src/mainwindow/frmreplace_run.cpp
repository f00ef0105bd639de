// The run: rewrites every file of the target list.
#include "mainwindow/frmreplace.h"

#include <QCloseEvent>

namespace zembrit {

void frmReplace::startRun() {}

void frmReplace::closeEvent(QCloseEvent *event)
{
    event->accept();
}

} // namespace zembrit
