#pragma once
// The file list: the ordinary, visible files of one directory, extended selection.
#include <QListWidget>

namespace zembrit
{

class FileListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit FileListBox(QWidget *parent = nullptr);

    QString path() const { return m_path; }

    // Lists the directory; when the path differs, pathChanged() runs before this returns.
    // Returns an empty text on success, otherwise the system's reason, and then the list
    // keeps what it showed.
    QString setPath(const QString &path);

    // Names and selected flags, in the list's order: each name as the system has it, even
    // where the list shows it with a stand-in character.
    QStringList names() const;
    QList<bool> selectedFlags() const;

Q_SIGNALS:
    void pathChanged();

private:
    QString m_path;
};

} // namespace zembrit
