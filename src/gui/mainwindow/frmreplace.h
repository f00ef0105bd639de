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

    // The controls, by the names the control table (frmreplace.cpp) gives them; the table
    // makes, names and places each one, and says which stays usable during a run.
    QGroupBox *Frame1 = nullptr;     // holds the lists and the list buttons
    QLabel *Label6 = nullptr;        // heading of the drive and directory lists
    DriveListBox *Drive1 = nullptr;  // the drive list
    DirListBox *Dir1 = nullptr;      // the directory list
    QLabel *Label7 = nullptr;        // heading of the file list
    FileListBox *File1 = nullptr;    // the file list; its path is the current directory
    QLabel *Label4 = nullptr;        // file count caption
    QPushButton *Command1 = nullptr; // "->" add selected
    QPushButton *Command2 = nullptr; // "<-" remove selected
    QPushButton *Command3 = nullptr; // "->>" add all
    QPushButton *Command4 = nullptr; // "<<-" clear
    QCheckBox *Check2 = nullptr;     // the filter box
    QPushButton *Command8 = nullptr; // opens the filter dialog
    QLabel *Label8 = nullptr;        // heading of the target list
    QListWidget *List1 = nullptr;    // the target list
    QLabel *Label5 = nullptr;        // target count caption
    QLabel *Label1 = nullptr;        // names the find box
    QLineEdit *Text1 = nullptr;      // the find box
    QCheckBox *Check1 = nullptr;     // back up changed files first
    QLabel *Label2 = nullptr;        // names the replacement box
    QLineEdit *Text2 = nullptr;      // the replacement box
    QPushButton *Command5 = nullptr; // starts the run
    QPushButton *Command7 = nullptr; // About
    QPushButton *Command6 = nullptr; // exit
    QLabel *Label3 = nullptr;        // path caption

    QList<QWidget *> m_lockedDuringRun; // every control the table does not keep usable
    ReplaceRun *m_run = nullptr;        // the run going on, if any

    QString m_lastGoodDrive;
    bool m_inDriveFallback = false;
    bool m_directoryRefused = false; // the last directory change failed in the file list
};

} // namespace zembrit
