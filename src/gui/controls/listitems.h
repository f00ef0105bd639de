#pragma once
// What a list control holds, read out in the list's order.
#include <QList>
#include <QStringList>

class QListWidget;

namespace zembrit
{

// Appends one entry per file name. An entry shows the name as a person reads it and keeps the
// name itself, so that two names that look the same stay two files.
void addNameItems(QListWidget *list, const QStringList &names);

// The file name of each entry: the one it keeps, or its text.
QStringList itemNames(const QListWidget *list);

// One flag per entry: whether it is selected.
QList<bool> selectedFlags(const QListWidget *list);

} // namespace zembrit
