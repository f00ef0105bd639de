#include "ui/platform/listitems.h"

#include <QListWidget>

namespace zembrit
{

QStringList itemTexts(const QListWidget *list)
{
    QStringList result;
    result.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        result.append(list->item(i)->text());
    return result;
}

QList<bool> selectedFlags(const QListWidget *list)
{
    // The selection model lists only the selected rows: quicker than asking every item.
    QList<bool> result(list->count(), false);
    for (const QModelIndex &index : list->selectionModel()->selectedIndexes())
        result[index.row()] = true;
    return result;
}

} // namespace zembrit
