/*
 * Shows a folder as the chain of folders above it followed by its subfolders, each row holding its
 * full path and its depth. The constructor, setPath and restorePath all rebuild the rows through
 * fill, but setPath alone raises changed(). Opening a row and picking a drive both end in setPath.
 */
#include "gui/controls/dirlistbox.h"

#include "core/platform/directory.h"
#include "core/platform/fileops.h"
#include "core/platform/systemname.h"
#include "core/platform/volumes.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStyle>
#include <QStyledItemDelegate>

namespace zembrit
{

namespace
{

constexpr int levelRole = Qt::UserRole + 1;
constexpr int pathRole = Qt::UserRole;
constexpr int indentPerLevel = 10;

// Indents each row by its depth in the chain, as the classic directory list does.
class IndentDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem indented(option);
        // Only the left edge moves: a row at level 2 starts 20 pixels further right.
        indented.rect.adjust(index.data(levelRole).toInt() * indentPerLevel, 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }
};

} // namespace

DirListBox::DirListBox(QWidget *parent) : QListWidget(parent)
{
    setItemDelegate(new IndentDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemActivated, this, &DirListBox::openItem);
    fill(currentDirectory());
    rememberDirectory(m_path);
}

QString DirListBox::fill(const QString &rawPath)
{
    const QString path = displayPath(QFileInfo(rawPath).absoluteFilePath());
    const DirectoryListing folders = listFolders(path);
    // Tested before clear(), so a failed read leaves the rows and m_path as they were.
    if (!folders.ok())
        return folders.error;

    clear();
    QString root = volumeRootOf(path);
    if (root.isEmpty())
        root = QDir::rootPath();
    // The chain: root, then each folder one step further in, down to the current one.
    QStringList chain;
    // Climbs from path to the root, putting each parent in front. The length test ends the climb
    // when no parent matches the root's text.
    for (QString p = path;; p = displayPath(QFileInfo(p).path())) {
        chain.prepend(p);
        if (p == root || QDir(p).isRoot() || p.size() <= root.size())
            break;
    }
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    int level = 0;
    for (const QString &p : chain) {
        const QString name = level == 0 ? p : QFileInfo(p).fileName();
        auto *item = new QListWidgetItem(openIcon, shownName(name), this);
        item->setData(pathRole, p);
        item->setData(levelRole, level++);
    }
    // Must run before the subfolders are added, while the last row is still the current folder.
    item(count() - 1)->setSelected(true);
    setCurrentRow(count() - 1);
    for (const QString &name : folders.names) {
        // Shown as a person reads it; opened by the path it really has.
        auto *item = new QListWidgetItem(closedIcon, shownName(name), this);
        item->setData(pathRole, joinPath(path, name));
        // Equals the chain's length by now: after chain rows at 0, 1 and 2 the subfolders stand at
        // 3.
        item->setData(levelRole, level);
    }
    m_path = path;
    return QString();
}

QString DirListBox::setPath(const QString &path)
{
    const QString old = m_path;
    const QString error = fill(path);
    if (!error.isEmpty())
        return error;
    rememberDirectory(m_path);
    if (m_path != old)
        Q_EMIT changed();
    // Empty even when a handler of changed() has stepped back through restorePath, as frmReplace
    // does.
    return QString();
}

QString DirListBox::setDrive(const QString &driveText)
{
    if (!volumeReady(driveText))
        return QStringLiteral("驱动器没有准备好");
    QString target = rememberedDirectory(driveText);
    if (!isFolder(target))
        target = driveText;
    return setPath(target);
}

// Calls fill directly, since raising changed() would run the handler that is stepping back once
// more.
void DirListBox::restorePath(const QString &path)
{
    fill(path);
    rememberDirectory(m_path);
}

void DirListBox::openItem(QListWidgetItem *item)
{
    if (!item)
        return;
    // Copied first: a successful setPath clears the list and deletes item.
    const QString target = item->data(pathRole).toString();
    const QString error = setPath(target);
    if (!error.isEmpty())
        Q_EMIT openFailed(target, error);
}

} // namespace zembrit
