#pragma once
// The main window: drive, directory and file lists, the target list, the find and
// replacement boxes, and the buttons that start everything else.
#include <QList>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zembrit
{

class DirListBox;
class DriveListBox;
class FileListBox;
class ReplaceRun;

class frmReplace : public QWidget
{
    Q_OBJECT
public:
    explicit frmReplace(QWidget *parent = nullptr);
    ~frmReplace() override;

    // The filter test for one name: 1 when it may enter the target list, else 0.
    quint8 passesFilter(const QString &name);

    QString lastGoodDrive() const { return m_lastGoodDrive; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void connectControls();
    void load();

    // navigation
    void driveChanged();
    void directoryChanged();
    void pathChanged();
    void folderOpenFailed(const QString &path, const QString &reason);
    void showFileCount();

    // target list
    void addSelected();
    void removeSelected();
    void addAll();
    void clearTargets();
    void showTargetCount();

    void startRun();
    // Ctrl+Z: the folder's last run undone, once confirmed.
    void undoLastRun();
    void filterBoxClicked();
    void openFilterDialog();
    void openAbout();

    // The controls, named by their role; the control table (frmreplace.cpp) makes and places
    // each one, gives it its object name ("Text1", "Command5"...: the names tests find it by), and
    // says which stays usable during a run.
    QGroupBox *listsFrame = nullptr;             // holds the lists and the list buttons
    QLabel *folderHeading = nullptr;             // heading of the drive and directory lists
    DriveListBox *driveList = nullptr;           // the drive list
    DirListBox *folderList = nullptr;            // the directory list
    QLabel *fileHeading = nullptr;               // heading of the file list
    FileListBox *fileList = nullptr;             // the file list; its path is the current directory
    QLabel *fileCountLabel = nullptr;            // file count caption
    QPushButton *addButton = nullptr;            // "->" add selected
    QPushButton *removeButton = nullptr;         // "<-" remove selected
    QPushButton *addAllButton = nullptr;         // "->>" add all
    QPushButton *clearButton = nullptr;          // "<<-" clear
    QCheckBox *filterBox = nullptr;              // the filter box
    QPushButton *filterSettingsButton = nullptr; // opens the filter dialog
    QLabel *targetHeading = nullptr;             // heading of the target list
    QListWidget *targetList = nullptr;           // the target list
    QLabel *targetCountLabel = nullptr;          // target count caption
    QLabel *findLabel = nullptr;                 // names the find box
    QLineEdit *findEdit = nullptr;               // the find box
    QCheckBox *backUpBox = nullptr;              // back up changed files first
    QLabel *replacementLabel = nullptr;          // names the replacement box
    QLineEdit *replacementEdit = nullptr;        // the replacement box
    QPushButton *startButton = nullptr;          // starts the run
    QPushButton *aboutButton = nullptr;          // About
    QPushButton *exitButton = nullptr;           // exit
    QLabel *pathLabel = nullptr;                 // path caption

    QList<QWidget *> m_lockedDuringRun; // every control the table does not keep usable
    ReplaceRun *m_run = nullptr;        // the run going on, if any

    QString m_lastGoodDrive;
    bool m_inDriveFallback = false;
    bool m_directoryRefused = false; // the last directory change failed in the file list
};

} // namespace zembrit
