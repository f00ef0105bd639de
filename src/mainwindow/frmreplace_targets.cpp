// The target list operations of the main window.
#include "mainwindow/frmreplace.h"

#include <QListWidget>

namespace zembrit {

quint8 frmReplace::convert(const QString &)
{
    return 1;
}

void frmReplace::addSelected() { showTargetCount(); }
void frmReplace::removeSelected() { showTargetCount(); }
void frmReplace::addAll() { showTargetCount(); }
void frmReplace::clearTargets()
{
    List1->clear();
    showTargetCount();
}

} // namespace zembrit
