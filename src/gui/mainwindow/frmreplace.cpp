#include "gui/mainwindow/frmreplace.h"

#include "core/filter/filterlist.h"
#include "core/platform/textops.h"
#include "core/run/run.h"
#include "core/run/undo.h"
#include "core/targets/targetlist.h"
#include "gui/about/frmabout.h"
#include "gui/controls/controltable.h"
#include "gui/controls/dirlistbox.h"
#include "gui/controls/drivelistbox.h"
#include "gui/controls/filelistbox.h"
#include "gui/controls/listitems.h"
#include "gui/controls/messagebox.h"
#include "gui/controls/twips.h"
#include "gui/controls/windowplacement.h"
#include "gui/filter/frmfilter.h"
#include "gui/mainwindow/mainwindowtexts.h"
#include "gui/mainwindow/replacerun.h"
#include "texts/filtertexts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>

#include <limits>
#include <new>
#include <vector>

namespace zembrit
{

// ---------------------------------------------------------------------------------------------
// The control table

namespace
{
constexpr int clientWidthTwips = 8175;
constexpr int clientHeightTwips = 5640;

enum class Fit {
    Exact,       // the table's size
    ToText,      // a label that takes the size of its text
    AtLeastText, // a check box, never drawn smaller than its indicator and text
};
enum class DuringRun { Locked, Usable };

// A row of the shared control table, with what only this window needs: how a control fits its
// text, and whether it stays usable while a run goes on (the run locks all the others).
struct WindowRow {
    ControlRow control;
    Fit fit;
    DuringRun duringRun;
};
} // namespace

void frmReplace::createControls()
{
    using enum Focus;
    using enum Fit;
    using enum DuringRun;
    // Rows in tab order; listsFrame stands at the window's corner, so a position inside it is also
    // a position in the window.
    // clang-format off
    const WindowRow table[] = {
        // member                 name         parent    caption                  left  top   width height focus  fit          during a run
        {{listsFrame,            "Frame1",    nullptr,  {},                     {0,    0,    8175, 4575}, None}, Exact,       Locked},
        {{driveList,             "Drive1",    "Frame1", {},                     {120,  480,  2055, 300},  Tab},  Exact,       Locked},
        {{fileList,              "File1",     "Frame1", {},                     {2280, 480,  2415, 3810}, Tab},  Exact,       Locked},
        {{folderList,            "Dir1",      "Frame1", {},                     {120,  840,  2055, 3450}, Tab},  Exact,       Locked},
        {{addButton,             "Command1",  "Frame1", u"->",                  {4800, 960,  735,  375},  Tab},  Exact,       Locked},
        {{removeButton,          "Command2",  "Frame1", u"<-",                  {4800, 1440, 735,  375},  Tab},  Exact,       Locked},
        {{addAllButton,          "Command3",  "Frame1", u"->>",                 {4800, 2400, 735,  375},  Tab},  Exact,       Locked},
        {{clearButton,           "Command4",  "Frame1", u"<<-",                 {4800, 2880, 735,  375},  Tab},  Exact,       Locked},
        {{findEdit,              "Text1",     nullptr,  {},                     {1200, 4680, 3015, 270},  Tab},  Exact,       Locked},
        {{replacementEdit,       "Text2",     nullptr,  {},                     {1200, 5040, 3015, 270},  Tab},  Exact,       Locked},
        {{findLabel,             "Label1",    nullptr,  u"查找内容：",          {240,  4680, 900,  180},  None}, ToText,      Locked},
        {{replacementLabel,      "Label2",    nullptr,  u"替换为：",            {360,  5040, 720,  180},  None}, ToText,      Locked},
        {{startButton,           "Command5",  nullptr,  u"开始替换",            {4320, 4920, 975,  375},  Tab},  Exact,       Locked},
        {{exitButton,            "Command6",  nullptr,  u"退出",                {7200, 4920, 855,  375},  Tab},  Exact,       Usable},
        {{pathLabel,             "Label3",    nullptr,  {},                     {0,    5400, 8175, 240},  None}, Exact,       Locked},
        {{targetList,            "List1",     "Frame1", {},                     {5640, 480,  2415, 3810}, Tab},  Exact,       Locked},
        {{fileCountLabel,        "Label4",    "Frame1", {},                     {2280, 4320, 90,   180},  None}, ToText,      Locked},
        {{targetCountLabel,      "Label5",    "Frame1", {},                     {5640, 4320, 90,   180},  None}, ToText,      Locked},
        {{aboutButton,           "Command7",  nullptr,  u"关于",                {6240, 4920, 855,  375},  Tab},  Exact,       Locked},
        {{backUpBox,             "Check1",    nullptr,  u"备份替换前的文件",    {4320, 4680, 1815, 180},  Tab},  AtLeastText, Locked},
        {{folderHeading,         "Label6",    "Frame1", u"文件所在目录：",      {120,  240,  1260, 180},  None}, ToText,      Locked},
        {{fileHeading,           "Label7",    "Frame1", u"文件列表：",          {2280, 240,  900,  180},  None}, ToText,      Locked},
        {{targetHeading,         "Label8",    "Frame1", u"要替换的文件列表：",  {5640, 240,  1620, 180},  None}, ToText,      Locked},
        {{filterBox,             "Check2",    "Frame1", u"过滤",                {4800, 3600, 735,  255},  Tab},  AtLeastText, Locked},
        {{filterSettingsButton,  "Command8",  "Frame1", u"设置",                {4800, 3840, 735,  375},  Tab},  Exact,       Locked},
    };
    // clang-format on

    std::vector<ControlRow> rows;
    for (const WindowRow &row : table)
        rows.push_back(row.control);
    const QList<QWidget *> controls = buildControls(this, rows);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget *control = controls[i];
        if (table[i].fit == ToText)
            control->adjustSize();
        else if (table[i].fit == AtLeastText)
            control->resize(control->size().expandedTo(control->sizeHint()));
        if (table[i].duringRun == Locked)
            m_lockedDuringRun.append(control);
    }
    // A locked control locks what it holds: a row that says otherwise would not be true.
    for (QWidget *control : controls) {
        for (QWidget *holder = control->parentWidget(); holder != this;
             holder = holder->parentWidget()) {
            if (!m_lockedDuringRun.contains(control) && m_lockedDuringRun.contains(holder))
                qFatal("control table: %s cannot stay usable inside a locked control",
                       qPrintable(control->objectName()));
        }
    }

    // The back-up box, grown to its text, reaches under the start button: the button stays on
    // top, as the layout has always drawn it.
    backUpBox->stackUnder(startButton);
    pathLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    targetList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    targetList->setUniformItemSizes(true);
    // A pasted text is used whole: QLineEdit would keep only its first 32,767 characters.
    for (QLineEdit *box : {findEdit, replacementEdit})
        box->setMaxLength(std::numeric_limits<int>::max());
    backUpBox->setChecked(true);
    filterBox->setChecked(false);
    filterSettingsButton->setEnabled(false);
    // No button is the default one: Enter in a list must not press a button nobody chose.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);
}

// ---------------------------------------------------------------------------------------------
// Start-up

frmReplace::frmReplace(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmReplace"));
    // Fixed single border with a minimise box and no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/zembrit.png")));
    setFixedSize(twipsSize(this, clientWidthTwips, clientHeightTwips));
    centreOnFirstShow(this);
    createControls();
    connectControls();
    load();
    driveList->setFocus();
}

frmReplace::~frmReplace() = default;

void frmReplace::connectControls()
{
    connect(driveList, &DriveListBox::changed, this, &frmReplace::driveChanged);
    connect(folderList, &DirListBox::changed, this, &frmReplace::directoryChanged);
    connect(folderList, &DirListBox::openFailed, this, &frmReplace::folderOpenFailed);
    connect(fileList, &FileListBox::pathChanged, this, &frmReplace::pathChanged);
    connect(fileList, &QListWidget::itemDoubleClicked, this, &frmReplace::addSelected);
    connect(targetList, &QListWidget::itemDoubleClicked, this, &frmReplace::removeSelected);
    connect(addButton, &QPushButton::clicked, this, &frmReplace::addSelected);
    connect(removeButton, &QPushButton::clicked, this, &frmReplace::removeSelected);
    connect(addAllButton, &QPushButton::clicked, this, &frmReplace::addAll);
    connect(clearButton, &QPushButton::clicked, this, &frmReplace::clearTargets);
    connect(startButton, &QPushButton::clicked, this, &frmReplace::startRun);
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    connect(aboutButton, &QPushButton::clicked, this, &frmReplace::openAbout);
    connect(filterSettingsButton, &QPushButton::clicked, this, &frmReplace::openFilterDialog);
    connect(filterBox, &QCheckBox::clicked, this, &frmReplace::filterBoxClicked);
    // Where a text box has the focus, Ctrl+Z undoes its typing, as everywhere.
    auto *undo = new QShortcut(QKeySequence::Undo, this);
    undo->setObjectName(QStringLiteral("undoShortcut"));
    connect(undo, &QShortcut::activated, this, &frmReplace::undoLastRun);
}

void frmReplace::load()
{
    setWindowTitle(titleCaption());
    m_lastGoodDrive = driveList->drive();
    pathLabel->setText(pathCaption(fileList->path()));
    showFileCount();
    showTargetCount();
}

// ---------------------------------------------------------------------------------------------
// Navigation

void frmReplace::driveChanged()
{
    const QString drive = driveList->drive();
    m_directoryRefused = false;
    const QString error = folderList->setDrive(drive);
    // Good only once the file list has taken the drive's folder as well.
    if (error.isEmpty() && !m_directoryRefused) {
        m_lastGoodDrive = drive;
        return;
    }
    // A folder the file list refused has had its own message, naming the folder and the reason.
    if (!m_directoryRefused)
        showError(this, driveErrorText(drive));
    // Going back to the last good drive runs this handler once more; if that drive has
    // stopped working too, its failure must not start yet another round.
    if (m_inDriveFallback)
        return;
    m_inDriveFallback = true;
    driveList->setDrive(m_lastGoodDrive);
    m_inDriveFallback = false;
}

void frmReplace::directoryChanged()
{
    const QString previous = fileList->path();
    const QString error = fileList->setPath(folderList->path());
    if (!error.isEmpty()) {
        m_directoryRefused = true;
        showError(this, folderErrorText(folderList->path(), error));
        folderList->restorePath(previous);
        return;
    }
    pathLabel->setText(pathCaption(fileList->path()));
}

void frmReplace::pathChanged()
{
    targetList->clear();
    showFileCount();
    showTargetCount();
}

void frmReplace::folderOpenFailed(const QString &path, const QString &reason)
{
    showError(this, folderErrorText(path, reason));
}

void frmReplace::showFileCount()
{
    fileCountLabel->setText(countCaption(fileList->count()));
    fileCountLabel->adjustSize();
}

// ---------------------------------------------------------------------------------------------
// The target list: the core operations bound to the controls

namespace
{
NameList listedNames(const QListWidget *list)
{
    return NameList{itemNames(list), selectedFlags(list)};
}

// Add selected only appends: the old entries stay as they are, selection included.
void appendTargets(QListWidget *list, const NameList &newTargets)
{
    const int oldCount = list->count();
    addNameItems(list, newTargets.names.mid(oldCount));
}

// The other operations refill the list in one go, which stays quick on big lists.
void refillTargets(QListWidget *list, const NameList &newTargets)
{
    list->setUpdatesEnabled(false);
    list->clear();
    addNameItems(list, newTargets.names);
    for (qsizetype i = 0; i < newTargets.selected.size(); ++i) {
        if (newTargets.selected.at(i))
            list->item(int(i))->setSelected(true);
    }
    list->setUpdatesEnabled(true);
}

// The filter test as the target list asks it: on while the filter box is ticked, over the
// filter list file of the program folder. passesFilter and the handlers share it.
FilterSession filterSession(const QCheckBox *filterBox)
{
    return FilterSession(filterBox->isChecked(), programFilterFile());
}
} // namespace

quint8 frmReplace::passesFilter(const QString &name)
{
    FilterSession filter = filterSession(filterBox);
    const std::optional<quint8> value = filter.test(name);
    if (!value)
        showError(this, filterFileErrorText(*filter.error()));
    return value.value_or(0);
}

void frmReplace::addSelected()
{
    // The filter list file is read once for the whole operation.
    FilterSession filter = filterSession(filterBox);
    const NameList before = listedNames(targetList);
    const TargetResult result =
        targets::addSelected(NameList{fileList->names(), fileList->selectedFlags()}, before,
                             [&filter](const QString &name) { return filter.test(name); });
    appendTargets(targetList, result.targets);
    showTargetCount();
    if (result.filterFailed && filter.error())
        showError(this, filterFileErrorText(*filter.error()));
}

void frmReplace::removeSelected()
{
    refillTargets(targetList, targets::removeSelected(listedNames(targetList)));
    showTargetCount();
}

void frmReplace::addAll()
{
    FilterSession filter = filterSession(filterBox);
    const NameList before = listedNames(targetList);
    const TargetResult result = targets::addAll(
        fileList->names(), before, [&filter](const QString &name) { return filter.test(name); });
    if (!result.filterFailed)
        refillTargets(targetList, result.targets);
    showTargetCount();
    if (result.filterFailed && filter.error())
        showError(this, filterFileErrorText(*filter.error()));
}

void frmReplace::clearTargets()
{
    refillTargets(targetList, targets::clear());
    showTargetCount();
}

void frmReplace::showTargetCount()
{
    targetCountLabel->setText(countCaption(targetList->count()));
    targetCountLabel->adjustSize();
}

// ---------------------------------------------------------------------------------------------
// The buttons

void frmReplace::startRun()
{
    if (m_run)
        return;
    // Said before anything is touched: a find text with a line end would leave every file
    // unchanged without a word, a replacement with one would break the files' line ends.
    if (holdsLineEnd(findEdit->text())) {
        showError(this, lineEndInFindText());
        return;
    }
    if (holdsLineEnd(replacementEdit->text())) {
        showError(this, lineEndInReplacementText());
        return;
    }
    RunRequest request;
    request.directory = fileList->path();
    request.names = itemNames(targetList);
    request.findText = findEdit->text(); // the run drops the spaces at both ends
    request.replacementText = replacementEdit->text();
    request.backUp = backUpBox->isChecked();

    ReplaceRun run(this, m_lockedDuringRun, request.directory);
    m_run = &run;
    try {
        run.finish(runReplace(request, run.progress(), run.stopFlag()));
    } catch (const std::bad_alloc &) {
        run.finishOutOfMemory(); // the run's memory is given back by now
    }
    m_run = nullptr;
    // The window was closed during the run: it goes now that the run is over.
    if (run.stopRequested())
        close();
}

void frmReplace::undoLastRun()
{
    if (m_run)
        return;
    const QString directory = fileList->path();
    const LastRun last = lastRun(directory);
    if (last.state != UndoState::Ready) {
        showInformation(this, undoStateText(directory, last));
        return;
    }
    if (!askToConfirm(this, undoQuestionText(directory, last.record)))
        return;
    ReplaceRun run(this, m_lockedDuringRun, directory);
    m_run = &run;
    run.finishUndo(zembrit::undoLastRun(directory, run.progress(), run.stopFlag()));
    m_run = nullptr;
    if (run.stopRequested())
        close();
}

void frmReplace::closeEvent(QCloseEvent *event)
{
    // Closing asks nothing. During a run the window goes at once and the run stops inside its
    // file; the program ends once the run is over (a close after that goes through).
    if (m_run && !m_run->stopRequested()) {
        m_run->stop();
        event->ignore();
        return;
    }
    event->accept();
}

void frmReplace::filterBoxClicked()
{
    filterSettingsButton->setEnabled(filterBox->isChecked());
}

void frmReplace::openFilterDialog()
{
    frmFilter dialog(this);
    dialog.exec();
}

void frmReplace::openAbout()
{
    frmAbout dialog(this);
    dialog.exec();
}

} // namespace zembrit
