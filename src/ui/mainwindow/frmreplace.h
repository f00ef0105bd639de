#pragma once
// The main window: drive, directory and file lists, the target list, the find and
// replacement boxes, and the buttons that start everything else.
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zembrit {

class DirListBox;
class DriveListBox;
class FileListBox;

class frmReplace : public QWidget
{
    Q_OBJECT
public:
    explicit frmReplace(QWidget *parent = nullptr);
    ~frmReplace() override;

    // The filter test for one name: 1 when it may enter the target list, else 0.
    quint8 convert(const QString &name);

    QString lastGoodDrive() const { return m_lastGoodDrive; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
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

    // the run
    void startRun();

    void filterBoxClicked();
    void openSettings();
    void openAbout();

    // --- controls, named as the tests and the layout table name them ---
    QGroupBox *Frame1;     // holds the lists and the list buttons
    QLabel *Label6;        // heading of the drive and directory lists
    DriveListBox *Drive1;  // the drive list
    DirListBox *Dir1;      // the directory list
    QLabel *Label7;        // heading of the file list
    FileListBox *File1;    // the file list; its path is the current directory
    QLabel *Label4;        // file count caption
    QPushButton *Command1; // "->" add selected
    QPushButton *Command2; // "<-" remove selected
    QPushButton *Command3; // "->>" add all
    QPushButton *Command4; // "<<-" clear
    QCheckBox *Check2;     // the filter box
    QPushButton *Command8; // opens the filter settings
    QLabel *Label8;        // heading of the target list
    QListWidget *List1;    // the target list
    QLabel *Label5;        // target count caption
    QLabel *Label1;        // names the find box
    QLineEdit *Text1;      // the find box
    QCheckBox *Check1;     // back up changed files first
    QLabel *Label2;        // names the replacement box
    QLineEdit *Text2;      // the replacement box
    QPushButton *Command5; // starts the run
    QPushButton *Command7; // About
    QPushButton *Command6; // exit
    QLabel *Label3;        // path caption

    QString m_lastGoodDrive;
    bool m_inDriveFallback = false;
    bool m_centred = false;

    // state of a run
    int m_changedCount = 0;
    bool m_running = false;
    bool m_stopRequested = false;
};

} // namespace zembrit
