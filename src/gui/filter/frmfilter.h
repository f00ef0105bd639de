#pragma once
// The filter dialog: ticks, adds and deletes filter entries and saves them on OK.
#include "core/filter/filterentries.h"

#include <QDialog>

#include <optional>

class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace zembrit
{

class frmFilter : public QDialog
{
    Q_OBJECT
public:
    // Edits the filter list file of the program folder.
    explicit frmFilter(QWidget *parent = nullptr);
    // Edits the filter list file at filePath.
    frmFilter(const QString &filePath, QWidget *parent);

    // When the file could not be made or read, shows why and returns Rejected at once,
    // without showing the dialog; otherwise runs it modally.
    int exec() override;

private:
    void createControls();
    void load();
    void saveAndClose();
    void addPattern();
    void deleteCurrent();
    void tickChanged(QListWidgetItem *item);
    void appendItem(const FilterEntry &entry);

    // --- controls by role, made by the control table, which gives each its object name ---
    QGroupBox *entriesFrame;   // holds the list and the add and delete buttons
    QListWidget *entryList;    // shows m_entries, a tick box before each; ticked = enabled
    QPushButton *addButton;    // "添加" add
    QPushButton *deleteButton; // "删除" delete the current entry
    QPushButton *okButton;     // "确定" save and close
    QPushButton *cancelButton; // "取消" close without saving

    QString m_filePath;
    // The working copy: every change goes through the entry operations, and entryList follows.
    FilterEntries m_entries;
    std::optional<FilterFileError> m_loadError;
};

} // namespace zembrit
