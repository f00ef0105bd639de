#include "ui/mainwindow/frmreplace.h"

#include "core/filter/filterlist.h"
#include "core/platform/appinfo.h"
#include "core/platform/textops.h"
#include "core/targets/targetlist.h"
#include "ui/about/frmabout.h"
#include "ui/filter/frmconvert.h"
#include "ui/mainwindow/captions.h"
#include "ui/mainwindow/replacerun.h"
#include "ui/platform/dirlistbox.h"
#include "ui/platform/drivelistbox.h"
#include "ui/platform/filelistbox.h"
#include "ui/platform/messagebox.h"
#include "ui/platform/twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

namespace zembrit
{

// ---------------------------------------------------------------------------------------------
// The control table

namespace
{
constexpr int clientWidthTwips = 8175;
constexpr int clientHeightTwips = 5640;

enum class Parent { Window, Frame };
enum class Fit {
    Exact,       // the table's size
    ToText,      // a label that takes the size of its text
    AtLeastText, // a check box, never drawn smaller than its indicator and text
};
enum class DuringRun { Locked, Usable };

struct ControlRow {
    const char *name;
    QWidget *(*make)(frmReplace &window, QWidget *parent, QStringView caption);
    Parent parent;
    QStringView caption;
    TwipsRect rect; // inside Frame1 or the window: the same, since Frame1 is at the corner
    int tabIndex;   // keyboard order; labels and the frame take no focus, whatever it says
    Fit fit;
    DuringRun duringRun;
};

// Makes the control of the member's kind, gives it its caption and stores it in the member.
template <auto member>
QWidget *makeControl(frmReplace &window, QWidget *parent, QStringView caption)
{
    using Kind = std::remove_pointer_t<std::remove_reference_t<decltype(window.*member)>>;
    auto *control = new Kind(parent);
    if constexpr (requires { control->setText(QString()); })
        control->setText(caption.toString());
    window.*member = control;
    return control;
}
} // namespace

// A row names its member once; the member's type is the control's kind.
// clang-format off
#define CONTROL(member) #member, &makeControl<&frmReplace::member>
// clang-format on

void frmReplace::createControls()
{
    using enum Parent;
    using enum Fit;
    using enum DuringRun;
    // clang-format off
    static constexpr ControlRow table[] = {
        // control          in      caption                left  top   width height  tab fit          during a run
        {CONTROL(Frame1),   Window, u"",                   {0,    0,    8175, 4575}, 0,  Exact,       Locked},
        {CONTROL(Label6),   Frame,  u"文件所在目录：",     {120,  240,  1260, 180},  20, ToText,      Locked},
        {CONTROL(Drive1),   Frame,  u"",                   {120,  480,  2055, 300},  1,  Exact,       Locked},
        {CONTROL(Dir1),     Frame,  u"",                   {120,  840,  2055, 3450}, 3,  Exact,       Locked},
        {CONTROL(Label7),   Frame,  u"文件列表：",         {2280, 240,  900,  180},  21, ToText,      Locked},
        {CONTROL(File1),    Frame,  u"",                   {2280, 480,  2415, 3810}, 2,  Exact,       Locked},
        {CONTROL(Label4),   Frame,  u"",                   {2280, 4320, 90,   180},  16, ToText,      Locked},
        {CONTROL(Command1), Frame,  u"->",                 {4800, 960,  735,  375},  4,  Exact,       Locked},
        {CONTROL(Command2), Frame,  u"<-",                 {4800, 1440, 735,  375},  5,  Exact,       Locked},
        {CONTROL(Command3), Frame,  u"->>",                {4800, 2400, 735,  375},  6,  Exact,       Locked},
        {CONTROL(Command4), Frame,  u"<<-",                {4800, 2880, 735,  375},  7,  Exact,       Locked},
        {CONTROL(Check2),   Frame,  u"过滤",               {4800, 3600, 735,  255},  23, AtLeastText, Locked},
        {CONTROL(Command8), Frame,  u"设置",               {4800, 3840, 735,  375},  24, Exact,       Locked},
        {CONTROL(Label8),   Frame,  u"要替换的文件列表：", {5640, 240,  1620, 180},  22, ToText,      Locked},
        {CONTROL(List1),    Frame,  u"",                   {5640, 480,  2415, 3810}, 15, Exact,       Locked},
        {CONTROL(Label5),   Frame,  u"",                   {5640, 4320, 90,   180},  17, ToText,      Locked},
        {CONTROL(Label1),   Window, u"查找内容：",         {240,  4680, 900,  180},  10, ToText,      Locked},
        {CONTROL(Text1),    Window, u"",                   {1200, 4680, 3015, 270},  8,  Exact,       Locked},
        {CONTROL(Check1),   Window, u"备份替换前的文件",   {4320, 4680, 1815, 180},  19, AtLeastText, Locked},
        {CONTROL(Label2),   Window, u"替换为：",           {360,  5040, 720,  180},  11, ToText,      Locked},
        {CONTROL(Text2),    Window, u"",                   {1200, 5040, 3015, 270},  9,  Exact,       Locked},
        {CONTROL(Command5), Window, u"开始替换",           {4320, 4920, 975,  375},  12, Exact,       Locked},
        {CONTROL(Command7), Window, u"关于",               {6240, 4920, 855,  375},  18, Exact,       Locked},
        {CONTROL(Command6), Window, u"退出",               {7200, 4920, 855,  375},  13, Exact,       Usable},
        {CONTROL(Label3),   Window, u"",                   {0,    5400, 8175, 240},  14, Exact,       Locked},
    };
    // clang-format on
    // Frame1 locks whatever it holds: a control in it cannot stay usable on its own.
    static_assert(table[0].duringRun == Usable ||
                  std::none_of(std::begin(table), std::end(table), [](const ControlRow &row) {
                      return row.parent == Frame && row.duringRun == Usable;
                  }));

    std::vector<std::pair<int, QWidget *>> tabStops;
    for (const ControlRow &row : table) {
        QWidget *control = row.make(
            *this, row.parent == Window ? static_cast<QWidget *>(this) : Frame1, row.caption);
        control->setObjectName(QString::fromLatin1(row.name));
        placeInTwips(control, row.rect);
        if (row.fit == ToText)
            control->adjustSize();
        else if (row.fit == AtLeastText)
            control->resize(control->size().expandedTo(control->sizeHint()));
        if (control->focusPolicy() & Qt::TabFocus)
            tabStops.emplace_back(row.tabIndex, control);
        if (row.duringRun == Locked)
            m_lockedDuringRun.append(control);
    }
    std::sort(tabStops.begin(), tabStops.end());
    for (size_t i = 1; i < tabStops.size(); ++i)
        setTabOrder(tabStops[i - 1].second, tabStops[i].second);

    Label3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    List1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List1->setUniformItemSizes(true);
    // A pasted text is used whole: QLineEdit would keep only its first 32,767 characters.
    for (QLineEdit *box : {Text1, Text2})
        box->setMaxLength(std::numeric_limits<int>::max());
    Check1->setChecked(true);
    Check2->setChecked(false);
    Command8->setEnabled(false);
    // No button is the default one: Enter in a list must not press a button nobody chose.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);
}

#undef CONTROL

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
    createControls();
    connectControls();
    load();
    Drive1->setFocus();
}

frmReplace::~frmReplace() = default;

void frmReplace::connectControls()
{
    connect(Drive1, &DriveListBox::changed, this, &frmReplace::driveChanged);
    connect(Dir1, &DirListBox::changed, this, &frmReplace::directoryChanged);
    connect(Dir1, &DirListBox::openFailed, this, &frmReplace::folderOpenFailed);
    connect(File1, &FileListBox::pathChanged, this, &frmReplace::pathChanged);
    connect(File1, &QListWidget::itemDoubleClicked, this, &frmReplace::addSelected);
    connect(List1, &QListWidget::itemDoubleClicked, this, &frmReplace::removeSelected);
    connect(Command1, &QPushButton::clicked, this, &frmReplace::addSelected);
    connect(Command2, &QPushButton::clicked, this, &frmReplace::removeSelected);
    connect(Command3, &QPushButton::clicked, this, &frmReplace::addAll);
    connect(Command4, &QPushButton::clicked, this, &frmReplace::clearTargets);
    connect(Command5, &QPushButton::clicked, this, &frmReplace::startRun);
    connect(Command6, &QPushButton::clicked, this, &QWidget::close);
    connect(Command7, &QPushButton::clicked, this, &frmReplace::openAbout);
    connect(Command8, &QPushButton::clicked, this, &frmReplace::openSettings);
    connect(Check2, &QCheckBox::clicked, this, &frmReplace::filterBoxClicked);
}

void frmReplace::load()
{
    setWindowTitle(titleCaption());
    m_lastGoodDrive = Drive1->drive();
    Label3->setText(pathCaption(File1->path()));
    showFileCount();
    showTargetCount();
}

void frmReplace::showEvent(QShowEvent *event)
{
    if (!m_centred) {
        centreOnScreen(this);
        m_centred = true;
    }
    QWidget::showEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Navigation

void frmReplace::driveChanged()
{
    const QString drive = Drive1->drive();
    m_directoryRefused = false;
    const QString error = Dir1->setDrive(drive);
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
    Drive1->setDrive(m_lastGoodDrive);
    m_inDriveFallback = false;
}

void frmReplace::directoryChanged()
{
    const QString previous = File1->path();
    const QString error = File1->setPath(Dir1->path());
    if (!error.isEmpty()) {
        m_directoryRefused = true;
        showError(this, folderErrorText(Dir1->path(), error));
        Dir1->restorePath(previous);
        return;
    }
    Label3->setText(pathCaption(File1->path()));
}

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
    Label4->adjustSize();
}

// ---------------------------------------------------------------------------------------------
// The target list: the core operations bound to the controls

namespace
{
NameList listedNames(const QListWidget *list)
{
    NameList result;
    result.names.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        result.names.append(list->item(i)->text());
    result.selected = QList<bool>(list->count(), false);
    for (const QModelIndex &index : list->selectionModel()->selectedIndexes())
        result.selected[index.row()] = true;
    return result;
}

// Add selected only appends: the old entries stay as they are, selection included.
void appendTargets(QListWidget *list, const NameList &newTargets)
{
    const int oldCount = list->count();
    list->addItems(newTargets.names.mid(oldCount));
}

// The other operations refill the list in one go, which stays quick on big lists.
void refillTargets(QListWidget *list, const NameList &newTargets)
{
    list->setUpdatesEnabled(false);
    list->clear();
    list->addItems(newTargets.names);
    for (qsizetype i = 0; i < newTargets.selected.size(); ++i) {
        if (newTargets.selected.at(i))
            list->item(int(i))->setSelected(true);
    }
    list->setUpdatesEnabled(true);
}
} // namespace

quint8 frmReplace::convert(const QString &name)
{
    const FilterAnswer answer =
        filterTest(name, Check2->isChecked(), filterFilePath(programFolder()));
    if (answer.error) {
        showError(this, filterFileErrorText(*answer.error));
        return 0;
    }
    return answer.value;
}

void frmReplace::addSelected()
{
    // The filter list file is read once for the whole operation.
    FilterSession filter(Check2->isChecked(), filterFilePath(programFolder()));
    const NameList before = listedNames(List1);
    const TargetResult result =
        targets::addSelected(NameList{File1->names(), File1->selectedFlags()}, before,
                             [&filter](const QString &name) { return filter.test(name); });
    appendTargets(List1, result.targets);
    showTargetCount();
    if (result.stopped && filter.error())
        showError(this, filterFileErrorText(*filter.error()));
}

void frmReplace::removeSelected()
{
    refillTargets(List1, targets::removeSelected(listedNames(List1)));
    showTargetCount();
}

void frmReplace::addAll()
{
    FilterSession filter(Check2->isChecked(), filterFilePath(programFolder()));
    const NameList before = listedNames(List1);
    const TargetResult result = targets::addAll(
        File1->names(), before, [&filter](const QString &name) { return filter.test(name); });
    if (!result.stopped)
        refillTargets(List1, result.targets);
    showTargetCount();
    if (result.stopped && filter.error())
        showError(this, filterFileErrorText(*filter.error()));
}

void frmReplace::clearTargets()
{
    refillTargets(List1, targets::clear());
    showTargetCount();
}

void frmReplace::showTargetCount()
{
    Label5->setText(countCaption(List1->count()));
    Label5->adjustSize();
}

// ---------------------------------------------------------------------------------------------
// The buttons

void frmReplace::startRun()
{
    if (m_run)
        return;
    RunRequest request;
    request.directory = File1->path();
    request.names = listedNames(List1).names;
    request.findText = trimSpaces(Text1->text());
    request.replacementText = trimSpaces(Text2->text());
    request.backUp = Check1->isChecked();

    ReplaceRun run(this, m_lockedDuringRun);
    m_run = &run;
    run.exec(request);
    m_run = nullptr;
    // The window was closed during the run: it goes now that the run is over.
    if (run.stopRequested())
        close();
}

void frmReplace::closeEvent(QCloseEvent *event)
{
    // Closing asks nothing: a run stops inside its file, shows what it did, then the window goes.
    if (m_run) {
        m_run->stop();
        event->ignore();
        return;
    }
    event->accept();
}

void frmReplace::filterBoxClicked()
{
    Command8->setEnabled(Check2->isChecked());
}

void frmReplace::openSettings()
{
    frmConvert dialog(this);
    dialog.exec();
}

void frmReplace::openAbout()
{
    frmAbout dialog(this);
    dialog.exec();
}

} // namespace zembrit
