/*
 * Fills a list with one directory's file names, swaps them when the path is set again, and reads
 * names and selection back through the listitems helpers.
 */
#include "gui/controls/filelistbox.h"

#include "core/platform/directory.h"
#include "core/platform/fileops.h"
#include "gui/controls/listitems.h"

#include <QDir>
#include <QFileInfo>

namespace zembrit
{

FileListBox::FileListBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true); // keeps tens of thousands of names quick to show
    const QString start = displayPath(currentDirectory());
    const DirectoryListing listing = listFiles(start);
    addNameItems(this, listing.names);
    m_path = start;
}

QString FileListBox::setPath(const QString &rawPath)
{
    const QString path = displayPath(QFileInfo(rawPath).absoluteFilePath());
    const DirectoryListing listing = listFiles(path);
    if (!listing.ok())
        return listing.error;
    const bool moved = path != m_path;
    setUpdatesEnabled(false);
    clear();
    addNameItems(this, listing.names);
    setUpdatesEnabled(true);
    m_path = path;
    // Comes last, so that a handler finds the new rows and the new m_path; setting the same path
    // only re-reads the files.
    if (moved)
        Q_EMIT pathChanged();
    return QString();
}

QStringList FileListBox::names() const
{
    return itemNames(this);
}

QList<bool> FileListBox::selectedFlags() const
{
    // The namespace is spelled out because the bare name would find this member, which takes no
    // list.
    return zembrit::selectedFlags(this);
}

} // namespace zembrit
