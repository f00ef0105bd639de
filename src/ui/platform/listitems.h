#pragma once
// What a list control holds, read out in the list's order.
#include <QList>
#include <QStringList>

class QListWidget;

namespace zembrit
{

// The text of each entry.
QStringList itemTexts(const QListWidget *list);

// One flag per entry: whether it is selected.
QList<bool> selectedFlags(const QListWidget *list);

} // namespace zembrit
