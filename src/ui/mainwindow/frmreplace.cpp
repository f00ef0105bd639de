/*
 * Builds the window from a table of positions and tab indexes, connects the controls to their
 * handlers, and keeps the lists and captions in step. Navigation runs one way: the drive list sets
 * the directory list, a change reported by the directory list sets the path of File1, and File1's
 * pathChanged empties the target list and refreshes both counts. A step that fails shows an error
 * and puts the control before it back to its last good value. The controls must exist before load
 * reads them, so the constructor creates them first.
 */
#include "ui/mainwindow/frmreplace.h"

#include "ui/about/frmabout.h"
#include "ui/filter/frmconvert.h"
#include "ui/mainwindow/captions.h"
#include "ui/platform/dirlistbox.h"
#include "ui/platform/drivelistbox.h"
#include "ui/platform/filelistbox.h"
#include "ui/platform/messagebox.h"
#include "ui/platform/twips.h"
#include "ui/platform/windowplacement.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace zembrit {

namespace {
// Twips are 1440 to the inch, so at 96 dots per inch 15 of them make a pixel: 8175 x 5640 twips
// become 545 x 376 pixels.
constexpr int clientWidthTwips = 8175;
constexpr int clientHeightTwips = 5640;
constexpr int noTabStop = -1;

// One row of the layout table in createControls. The rectangle is left, top, width and height,
// relative to the widget's parent.
struct Placement {
    QWidget *widget;
    TwipsRect rect;
    int tabIndex; // keyboard order; noTabStop for labels and the frame
};
} // namespace

frmReplace::frmReplace(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmReplace"));
    // Fixed single border with a minimise box and no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/zembrit.png")));
    setFixedSize(twipsSize(this, clientWidthTwips, clientHeightTwips));
    // This order matters: load reads the drive and the path out of controls that createControls
    // makes.
    createControls();
    load();
}

// Nothing to delete by hand: each control has the window or Frame1 as its parent, and Qt deletes
// children with their parent.
frmReplace::~frmReplace() = default;

// Runs once, from the constructor. Everything that handles a control by pointer relies on all of
// them being set here, since the header gives the pointers no initial value.
void frmReplace::createControls()
{
    Frame1 = new QGroupBox(this);
    Label6 = new QLabel(QStringLiteral("文件所在目录："), Frame1);
    Drive1 = new DriveListBox(Frame1);
    Dir1 = new DirListBox(Frame1);
    Label7 = new QLabel(QStringLiteral("文件列表："), Frame1);
    // Lists the current directory while it is being constructed. That first fill emits no
    // pathChanged, so load shows the path and the counts itself.
    File1 = new FileListBox(Frame1);
    Label4 = new QLabel(Frame1);
    Command1 = new QPushButton(QStringLiteral("->"), Frame1);
    Command2 = new QPushButton(QStringLiteral("<-"), Frame1);
    Command3 = new QPushButton(QStringLiteral("->>"), Frame1);
    Command4 = new QPushButton(QStringLiteral("<<-"), Frame1);
    Check2 = new QCheckBox(QStringLiteral("过滤"), Frame1);
    Command8 = new QPushButton(QStringLiteral("设置"), Frame1);
    Label8 = new QLabel(QStringLiteral("要替换的文件列表："), Frame1);
    List1 = new QListWidget(Frame1);
    Label5 = new QLabel(Frame1);
    Label1 = new QLabel(QStringLiteral("查找内容："), this);
    Text1 = new QLineEdit(this);
    Check1 = new QCheckBox(QStringLiteral("备份替换前的文件"), this);
    Label2 = new QLabel(QStringLiteral("替换为："), this);
    Text2 = new QLineEdit(this);
    Command5 = new QPushButton(QStringLiteral("开始替换"), this);
    Command7 = new QPushButton(QStringLiteral("关于"), this);
    Command6 = new QPushButton(QStringLiteral("退出"), this);
    Label3 = new QLabel(this);

    // Frame1 stands at the window's corner, so every position is also a window position.
    const std::vector<Placement> layout = {
        {Frame1, {0, 0, 8175, 4575}, noTabStop},
        {Label6, {120, 240, 1260, 180}, noTabStop},
        {Drive1, {120, 480, 2055, 300}, 1},
        {Dir1, {120, 840, 2055, 3450}, 3},
        {Label7, {2280, 240, 900, 180}, noTabStop},
        {File1, {2280, 480, 2415, 3810}, 2},
        {Label4, {2280, 4320, 90, 180}, noTabStop},
        {Command1, {4800, 960, 735, 375}, 4},
        {Command2, {4800, 1440, 735, 375}, 5},
        {Command3, {4800, 2400, 735, 375}, 6},
        {Command4, {4800, 2880, 735, 375}, 7},
        {Check2, {4800, 3600, 735, 255}, 23},
        {Command8, {4800, 3840, 735, 375}, 24},
        {Label8, {5640, 240, 1620, 180}, noTabStop},
        {List1, {5640, 480, 2415, 3810}, 15},
        {Label5, {5640, 4320, 90, 180}, noTabStop},
        {Label1, {240, 4680, 900, 180}, noTabStop},
        {Text1, {1200, 4680, 3015, 270}, 8},
        {Check1, {4320, 4680, 1815, 180}, 19},
        {Label2, {360, 5040, 720, 180}, noTabStop},
        {Text2, {1200, 5040, 3015, 270}, 9},
        {Command5, {4320, 4920, 975, 375}, 12},
        {Command7, {6240, 4920, 855, 375}, 18},
        {Command6, {7200, 4920, 855, 375}, 13},
        {Label3, {0, 5400, 8175, 240}, noTabStop},
    };
    // Points into layout, which is const and lives to the end of the function, so the pointers
    // stay valid through the sort.
    std::vector<const Placement *> tabOrder;
    for (const Placement &p : layout) {
        placeInTwips(p.widget, p.rect);
        if (p.tabIndex == noTabStop)
            p.widget->setFocusPolicy(Qt::NoFocus);
        else
            tabOrder.push_back(&p);
    }
    // The table is not in keyboard order: File1 has index 2 but stands after Dir1, which has 3.
    // Only the order of the indexes counts, so gaps such as 9 to 12 do no harm.
    std::sort(tabOrder.begin(), tabOrder.end(),
              [](const Placement *a, const Placement *b) { return a->tabIndex < b->tabIndex; });
    // Each call links one neighbour to the next, so the pairs must be made in ascending order:
    // Drive1 to File1, File1 to Dir1, Dir1 to Command1, and so on to Command8.
    for (size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1]->widget, tabOrder[i]->widget);

    // Object names are what findChild looks for. A new control needs a row here as well as in the
    // layout table.
    const std::pair<QWidget *, const char *> names[] = {
        {Frame1, "Frame1"},     {Label6, "Label6"},     {Drive1, "Drive1"},     {Dir1, "Dir1"},
        {Label7, "Label7"},     {File1, "File1"},       {Label4, "Label4"},
        {Command1, "Command1"}, {Command2, "Command2"}, {Command3, "Command3"},
        {Command4, "Command4"}, {Check2, "Check2"},     {Command8, "Command8"},
        {Label8, "Label8"},     {List1, "List1"},       {Label5, "Label5"},
        {Label1, "Label1"},     {Text1, "Text1"},       {Check1, "Check1"},
        {Label2, "Label2"},     {Text2, "Text2"},       {Command5, "Command5"},
        {Command7, "Command7"}, {Command6, "Command6"}, {Label3, "Label3"}};
    for (const auto &[widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));

    // Headings and box names size themselves to their text.
    for (QLabel *label : {Label6, Label7, Label8, Label1, Label2})
        label->adjustSize();
    // A check box cannot be drawn smaller than its indicator and text.
    for (QCheckBox *box : {Check1, Check2})
        box->resize(std::max(box->width(), box->sizeHint().width()),
                    std::max(box->height(), box->sizeHint().height()));
    Label3->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    List1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view measures one row and uses its height for the rest, which keeps a long target list
    // quick.
    List1->setUniformItemSizes(true);
    Check1->setChecked(true);
    Check2->setChecked(false);
    // Matches the unticked filter box. filterBoxClicked keeps the two in step from here on, and
    // startRun restores the pairing after a run.
    Command8->setEnabled(false);
    for (QPushButton *button : {Command1, Command2, Command3, Command4, Command5, Command6,
                                Command7, Command8})
        button->setAutoDefault(false);

    connect(Drive1, &DriveListBox::changed, this, &frmReplace::driveChanged);
    connect(Dir1, &DirListBox::changed, this, &frmReplace::directoryChanged);
    connect(Dir1, &DirListBox::openFailed, this, &frmReplace::folderOpenFailed);
    connect(File1, &FileListBox::pathChanged, this, &frmReplace::pathChanged);
    // The handler takes no item: a double click acts on the whole selection, just as the "->"
    // button does.
    connect(File1, &QListWidget::itemDoubleClicked, this, &frmReplace::addSelected);
    connect(List1, &QListWidget::itemDoubleClicked, this, &frmReplace::removeSelected);
    connect(Command1, &QPushButton::clicked, this, &frmReplace::addSelected);
    connect(Command2, &QPushButton::clicked, this, &frmReplace::removeSelected);
    connect(Command3, &QPushButton::clicked, this, &frmReplace::addAll);
    connect(Command4, &QPushButton::clicked, this, &frmReplace::clearTargets);
    connect(Command5, &QPushButton::clicked, this, &frmReplace::startRun);
    // Goes through closeEvent, so leaving during a run only asks the run to stop. startRun leaves
    // this button enabled for that.
    connect(Command6, &QPushButton::clicked, this, &QWidget::close);
    connect(Command7, &QPushButton::clicked, this, &frmReplace::openAbout);
    connect(Command8, &QPushButton::clicked, this, &frmReplace::openSettings);
    // clicked comes from the user's click and not from setChecked, so code that ticks the box
    // itself must also set Command8.
    connect(Check2, &QCheckBox::clicked, this, &frmReplace::filterBoxClicked);

    Drive1->setFocus();
}

void frmReplace::load()
{
    setWindowTitle(titleCaption());
    // Gives driveChanged a drive to return to if the very first change fails.
    m_lastGoodDrive = Drive1->drive();
    Label3->setText(pathCaption(File1->path()));
    showFileCount();
    showTargetCount();
}

// Centres at the first show only. Later show events, such as a return from the minimised state,
// leave the window where the user put it.
void frmReplace::showEvent(QShowEvent *event)
{
    if (!m_centred) {
        centreOnScreen(this);
        m_centred = true;
    }
    QWidget::showEvent(event);
}

// Passes the new drive to the directory list. An empty error text means success, and only then
// does the drive become the one to fall back to.
void frmReplace::driveChanged()
{
    const QString drive = Drive1->drive();
    const QString error = Dir1->setDrive(drive);
    if (error.isEmpty()) {
        m_lastGoodDrive = drive;
        return;
    }
    showError(this, driveErrorText(drive));
    // Going back to the last good drive runs this handler once more; if that drive has
    // stopped working too, its failure must not start yet another round.
    if (m_inDriveFallback)
        return;
    // With A good and B failing, B's error is shown and setDrive(A) re-enters this handler. If A
    // works, the inner call returns early; if A fails too, its error is shown and the flag ends
    // the chain there.
    m_inDriveFallback = true;
    Drive1->setDrive(m_lastGoodDrive);
    m_inDriveFallback = false;
}

// Loads the files of the newly chosen directory, or takes the directory list back to the folder
// that File1 still shows.
void frmReplace::directoryChanged()
{
    const QString previous = File1->path();
    const QString error = File1->setPath(Dir1->path());
    if (!error.isEmpty()) {
        // The message reads the failed path from Dir1, so it must come before restorePath.
        showError(this, folderErrorText(Dir1->path(), error));
        Dir1->restorePath(previous);
        return;
    }
    // Takes the path from File1 and not from Dir1, because setPath stores it in absolute form.
    Label3->setText(pathCaption(File1->path()));
}

// Targets are bare file names that a run joins with File1's directory, so they mean nothing once
// that directory changes. File1 emits this only when the path really differs; reading the same
// folder again keeps the targets.
void frmReplace::pathChanged()
{
    List1->clear();
    showFileCount();
    showTargetCount();
}

void frmReplace::folderOpenFailed(const QString &path, const QString &reason)
{
    showError(this, folderErrorText(path, reason));
}

void frmReplace::showFileCount()
{
    Label4->setText(countCaption(File1->count()));
    // The layout table makes the label 90 twips wide, 6 pixels at 96 dots per inch, so it must
    // grow to its text after each change.
    Label4->adjustSize();
}

void frmReplace::showTargetCount()
{
    Label5->setText(countCaption(List1->count()));
    Label5->adjustSize();
}

void frmReplace::filterBoxClicked()
{
    Command8->setEnabled(Check2->isChecked());
}

// The dialog lives on the stack: exec blocks until it is closed, and it is destroyed on return
// although it has a parent.
void frmReplace::openSettings()
{
    frmConvert dialog(this);
    dialog.exec();
}

// Each opening builds a new dialog, so no state, such as an underlined link, carries over from the
// last one.
void frmReplace::openAbout()
{
    frmAbout dialog(this);
    dialog.exec();
}

} // namespace zembrit
