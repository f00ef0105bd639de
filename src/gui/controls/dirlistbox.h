#pragma once
// The directory list: the chain of folders from the drive's root down to the current one,
// then the current folder's subfolders. Double-click or Enter opens a folder.
#include <QListWidget>

namespace zembrit
{

class DirListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit DirListBox(QWidget *parent = nullptr);

    QString path() const { return m_path; }

    // Moves to the path; changed() runs before this returns. Returns an empty text on
    // success, otherwise the reason, and then nothing has changed.
    QString setPath(const QString &path);

    // Moves to the drive's current directory; fails when the drive is not ready or that
    // directory cannot be read.
    QString setDrive(const QString &driveText);

    // Shows the path again without raising changed() (to undo a move that failed later on).
    void restorePath(const QString &path);

Q_SIGNALS:
    void changed();
    // The user opened a folder that cannot be read; nothing changed.
    void openFailed(const QString &path, const QString &reason);

private:
    QString fill(const QString &path);
    void openItem(QListWidgetItem *item);

    QString m_path;
};

} // namespace zembrit
