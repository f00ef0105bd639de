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

    // --- controls, made by the control table ---
    QGroupBox *Frame1;     // holds the list and the add and delete buttons
    QListWidget *List1;    // shows m_entries, a tick box before each; ticked = enabled
    QPushButton *Command3; // "添加" add
    QPushButton *Command4; // "删除" delete the current entry
    QPushButton *Command1; // "确定" save and close
    QPushButton *Command2; // "取消" close without saving

    QString m_filePath;
    // The working copy: every change goes through the entry operations, and List1 follows.
    FilterEntries m_entries;
    std::optional<FilterFileError> m_loadError;
};

} // namespace zembrit
