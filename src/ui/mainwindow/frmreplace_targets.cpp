// The target list operations of the main window: the core operations bound to the controls.
#include "ui/mainwindow/frmreplace.h"

#include "core/filter/filterlist.h"
#include "core/targets/targetlist.h"
#include "core/platform/appinfo.h"
#include "ui/platform/filelistbox.h"
#include "ui/platform/messagebox.h"

#include <QCheckBox>
#include <QListWidget>

namespace zembrit {

namespace {
NameList listedNames(const QListWidget *list)
{
    NameList result;
    result.names.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        result.names.append(list->item(i)->text());
    result.selected = QList<bool>(list->count(), false);
    for (const QModelIndex &index : list->selectionModel()->selectedIndexes())
        result.selected[index.row()] = true;
    return result;
}

// Add selected only appends: the old entries stay as they are, selection included.
void appendTargets(QListWidget *list, const NameList &newTargets)
{
    const int oldCount = list->count();
    list->addItems(newTargets.names.mid(oldCount));
}

// The other operations refill the list in one go, which stays quick on big lists.
void refillTargets(QListWidget *list, const NameList &newTargets)
{
    list->setUpdatesEnabled(false);
    list->clear();
    list->addItems(newTargets.names);
    for (qsizetype i = 0; i < newTargets.selected.size(); ++i) {
        if (newTargets.selected.at(i))
            list->item(int(i))->setSelected(true);
    }
    list->setUpdatesEnabled(true);
}

// The filter test as the target list asks it: on while the filter box is ticked, over the
// filter list file of the program folder. convert and the handlers share it.
FilterSession filterSession(const QCheckBox *filterBox)
{
    return FilterSession(filterBox->isChecked(), programFilterFile());
}
} // namespace

quint8 frmReplace::convert(const QString &name)
{
    FilterSession filter = filterSession(Check2);
    const std::optional<quint8> value = filter.test(name);
    if (!value)
        showError(this, filterFileErrorText(*filter.error()));
    return value.value_or(0);
}

void frmReplace::addSelected()
{
    // The filter list file is read once for the whole operation.
    FilterSession filter = filterSession(Check2);
    const NameList before = listedNames(List1);
    const TargetResult result = targets::addSelected(
        NameList{File1->names(), File1->selectedFlags()}, before,
        [&filter](const QString &name) { return filter.test(name); });
    appendTargets(List1, result.targets);
    showTargetCount();
    if (result.stopped && filter.error())
        showError(this, filterFileErrorText(*filter.error()));
}

void frmReplace::removeSelected()
{
    refillTargets(List1, targets::removeSelected(listedNames(List1)));
    showTargetCount();
}

void frmReplace::addAll()
{
    FilterSession filter = filterSession(Check2);
    const NameList before = listedNames(List1);
    const TargetResult result =
        targets::addAll(File1->names(), before,
                        [&filter](const QString &name) { return filter.test(name); });
    if (!result.stopped)
        refillTargets(List1, result.targets);
    showTargetCount();
    if (result.stopped && filter.error())
        showError(this, filterFileErrorText(*filter.error()));
}

void frmReplace::clearTargets()
{
    refillTargets(List1, targets::clear());
    showTargetCount();
}

} // namespace zembrit
