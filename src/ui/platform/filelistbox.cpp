/*
 * A list of the files in one directory, which it reads at construction and again on each setPath.
 * The names shown and m_path change together, and a directory that cannot be read changes neither.
 * Both readers return one entry per row in list order, so their results can be matched by index.
 */
#include "ui/platform/filelistbox.h"

#include "core/platform/directory.h"
#include "core/platform/fileops.h"

#include <QDir>
#include <QFileInfo>

namespace zembrit {

FileListBox::FileListBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true); // keeps tens of thousands of names quick to show
    const QString start = displayPath(QDir::currentPath());
    const DirectoryListing listing = listFiles(start);
    addItems(listing.names);
    m_path = start;
}

QString FileListBox::setPath(const QString &rawPath)
{
    const QString path = displayPath(QFileInfo(rawPath).absoluteFilePath());
    // Read before anything is touched, so a failure returns its reason with the old list still in
    // place.
    const DirectoryListing listing = listFiles(path);
    if (!listing.ok())
        return listing.error;
    const bool moved = path != m_path;
    setUpdatesEnabled(false);
    clear();
    addItems(listing.names);
    setUpdatesEnabled(true);
    // Set before the signal, because the handlers ask for the path and the count.
    m_path = path;
    if (moved)
        Q_EMIT pathChanged();
    return QString();
}

QStringList FileListBox::names() const
{
    QStringList result;
    result.reserve(count());
    for (int i = 0; i < count(); ++i)
        result.append(item(i)->text());
    return result;
}

QList<bool> FileListBox::selectedFlags() const
{
    // Starts with every row unselected and visits only the selected ones, which is quick on long
    // lists.
    QList<bool> result(count(), false);
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        result[index.row()] = true;
    return result;
}

} // namespace zembrit
