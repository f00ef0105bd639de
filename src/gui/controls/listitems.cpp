#include "gui/controls/listitems.h"

#include "core/platform/systemname.h"

#include <QListWidget>

namespace zembrit
{

namespace
{
// Set only on an entry whose name shows differently: the others are just their text.
constexpr int nameRole = Qt::UserRole + 7;
} // namespace

void addNameItems(QListWidget *list, const QStringList &names)
{
    const int first = list->count();
    QStringList shown;
    shown.reserve(names.size());
    for (const QString &name : names)
        shown.append(shownName(name));
    list->addItems(shown); // in one go: quick on big lists
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (shown.at(i) != names.at(i))
            list->item(first + int(i))->setData(nameRole, names.at(i));
    }
}

QStringList itemNames(const QListWidget *list)
{
    QStringList result;
    result.reserve(list->count());
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem *item = list->item(i);
        const QVariant name = item->data(nameRole);
        result.append(name.isValid() ? name.toString() : item->text());
    }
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
