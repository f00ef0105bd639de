// The main window: start state, layout, navigation between drives and directories, and the
// filter box, driven through its controls.
#include "common/controls.h"
#include "common/testfiles.h"
#include "common/testsystem.h"
#include "core/platform/volumes.h"
#include "gui/controls/dirlistbox.h"
#include "gui/controls/drivelistbox.h"
#include "gui/controls/filelistbox.h"
#include "gui/controls/messagebox.h"
#include "gui/mainwindow/frmreplace.h"
#include "gui/mainwindow/mainwindowtexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace zembrit;

namespace
{
// Why a folder that is not there cannot be listed, in the system's own words (Windows says its
// path is not found).
QString folderGoneReason()
{
    return testsystem::folderNotFoundReason();
}
} // namespace

// Qt Test runs every private slot except init and cleanup as a test of its own. The drives are
// folders in a temporary directory, message boxes are recorded instead of shown, and the window
// starts in a known work folder, so a test depends on neither the machine's real drives nor the
// test before it.
class MainWindowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test recognises these two names and runs them before and after each test, cleanup also
    // when the test has failed.
    void init();
    void cleanup();
    void startState();
    void layoutInTwips();
    void tabOrder();
    void openingAnotherDirectoryEmptiesTargets();
    void driveNotReadyReturnsToLastGoodDrive();
    void failingDriveReturnsToTheLastGoodOneNotTheStartDrive();
    void lastGoodDriveThatStoppedWorkingEnds();
    void driveIsGoodOnlyOnceTheFileListTakesIt();
    void unreadableFolderKeepsTheLists();
    void rootDirectoryPathCaption();
    void filterBoxEnablesSettings();
    void exitClosesWithoutWriting();

private:
    // Finds a control by its object name. It needs a live window, so startWindow must have run
    // first.
    template <typename T> T *child(const char *name)
    {
        return testcontrols::control<T>(m_window.get(), name);
    }
    QString text(const char *label) { return child<QLabel>(label)->text(); }
    void makeFiles(const QString &dir, const QStringList &names);
    void startWindow();

    std::unique_ptr<QTemporaryDir> m_tmp;
    // Drives A and B are ready and C is not; m_work is the folder on A that the window opens in.
    QString m_driveA, m_driveB, m_driveC, m_work;
    // Path of each drive and whether it is ready. The volume source reads this map at every call,
    // so a test can change an entry while the window is open.
    QMap<QString, bool> m_ready;
    // Messages in the order they were raised, emptied before each test.
    QList<ShownMessage> m_messages;
    // Created by each test through startWindow, not by init, and destroyed in cleanup before the
    // folders it shows.
    std::unique_ptr<frmReplace> m_window;
    QString m_savedCwd;
};

// Creates the folder with its missing parents, then one small file for each name. A failed QVERIFY
// leaves only this helper, but the failure it records in init makes Qt Test skip the test itself.
void MainWindowTest::makeFiles(const QString &dir, const QStringList &names)
{
    QDir().mkpath(dir);
    for (const QString &name : names) {
        QFile f(dir + u'/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x\n");
    }
}

void MainWindowTest::init()
{
    m_savedCwd = QDir::currentPath();
    m_tmp = std::make_unique<QTemporaryDir>();
    // Paths in the system's own form (backslashes on Windows), as the window shows them.
    m_driveA = testfiles::native(m_tmp->filePath(QStringLiteral("A")));
    m_driveB = testfiles::native(m_tmp->filePath(QStringLiteral("B")));
    m_driveC = testfiles::native(m_tmp->filePath(QStringLiteral("C")));
    m_work = m_driveA + testfiles::native(QStringLiteral("/work"));
    // Five files, so the count at start is 5; the folder sub beside them is not counted. The name
    // without an extension is there to be listed too.
    makeFiles(m_work, {"a.txt", "b.htm", "c.asp", "d.html", "e"});
    makeFiles(m_work + testfiles::native(QStringLiteral("/sub")), {"x.txt", "y.txt"});
    // B holds only the folder docs and no file at its top, so opening B must show a count of 0.
    makeFiles(m_driveB + testfiles::native(QStringLiteral("/docs")), {"p.txt"});
    // C exists as a folder: only its entry in m_ready makes it fail, not a missing path.
    QDir().mkpath(m_driveC);
    m_ready = {{m_driveA, true}, {m_driveB, true}, {m_driveC, false}};
    // Must be in place before a window is built, since the window's drive list is to show these
    // folders and not the system's volumes. QMap iterates in key order, which gives A, B, C.
    setVolumeSource([this] {
        QList<Volume> list;
        for (auto it = m_ready.cbegin(); it != m_ready.cend(); ++it)
            list.append(Volume{it.key(), it.value()});
        return list;
    });
    // Called here and again in cleanup, so that no directory remembered in one test carries over
    // to the next.
    forgetDirectories();
    m_messages.clear();
    // Recording the messages also keeps a modal box from stopping the test, where nobody could
    // close it.
    setMessageHandler([this](const ShownMessage &m) { m_messages.append(m); });
    // The window takes its first drive and folder from the current directory, so this must come
    // before startWindow.
    QDir::setCurrent(m_work);
}

void MainWindowTest::startWindow()
{
    m_window = std::make_unique<frmReplace>();
}

// The order matters. The window goes first, while the hooks and folders it uses still exist. The
// current directory is moved back before the temporary one is deleted, because Windows does not
// remove a directory that a process is in.
void MainWindowTest::cleanup()
{
    m_window.reset();
    QDir::setCurrent(m_savedCwd);
    setMessageHandler({});
    setVolumeSource({});
    forgetDirectories();
    m_tmp.reset();
}

void MainWindowTest::startState()
{
    startWindow();
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    // The application has a focus widget only while one of its windows is active, so the focus
    // check below needs this wait.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    // Centred on the screen when first shown.
    const QPoint screenCentre = m_window->screen()->availableGeometry().center();
    // Halving even sizes rounds, so the two centres may differ by one pixel. The sum of both
    // distances is limited to 1: one pixel off in x and one in y together would fail.
    QVERIFY2((m_window->frameGeometry().center() - screenCentre).manhattanLength() <= 1,
             qPrintable(QStringLiteral("%1,%2").arg(m_window->x()).arg(m_window->y())));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Zembrit Ver 1.0"));
    QCOMPARE(text("Label3"), QStringLiteral("当前路径: ") + m_work);
    QCOMPARE(text("Label4"), QStringLiteral("共有5个对象"));
    QCOMPARE(text("Label5"), QStringLiteral("共有0个对象"));
    QVERIFY(!child<QPushButton>("Command8")->isEnabled());
    QVERIFY(child<QCheckBox>("Check1")->isChecked());
    QVERIFY(!child<QCheckBox>("Check2")->isChecked());
    QVERIFY(child<QLineEdit>("Text1")->text().isEmpty());
    QVERIFY(child<QLineEdit>("Text2")->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), child<QWidget>("Drive1"));
    QCOMPARE(child<DriveListBox>("Drive1")->drive(), m_driveA);
    QCOMPARE(m_window->lastGoodDrive(), m_driveA);
    QCOMPARE(child<QListWidget>("List1")->count(), 0);
    QVERIFY(m_messages.isEmpty());

    const QStringList captions[] = {{"Label6", QStringLiteral("文件所在目录：")},
                                    {"Label7", QStringLiteral("文件列表：")},
                                    {"Label8", QStringLiteral("要替换的文件列表：")},
                                    {"Label1", QStringLiteral("查找内容：")},
                                    {"Label2", QStringLiteral("替换为：")}};
    for (const QStringList &c : captions)
        QCOMPARE(text(c[0].toLatin1().constData()), c[1]);
    const QStringList buttons[] = {{"Command1", "->"},
                                   {"Command2", "<-"},
                                   {"Command3", "->>"},
                                   {"Command4", "<<-"},
                                   {"Command5", QStringLiteral("开始替换")},
                                   {"Command6", QStringLiteral("退出")},
                                   {"Command7", QStringLiteral("关于")},
                                   {"Command8", QStringLiteral("设置")}};
    for (const QStringList &b : buttons) {
        auto *button = child<QPushButton>(b[0].toLatin1().constData());
        QCOMPARE(button->text(), b[1]);
        // In a dialog, Enter typed in another control presses the default button, and a button
        // with autoDefault can become that one. With both off, Enter in a text box cannot start a
        // replacement.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
    QCOMPARE(child<QCheckBox>("Check1")->text(), QStringLiteral("备份替换前的文件"));
    QCOMPARE(child<QCheckBox>("Check2")->text(), QStringLiteral("过滤"));
}

void MainWindowTest::layoutInTwips()
{
    startWindow();
    // The offscreen screen has 96 dots per inch: 15 twips a pixel.
    QCOMPARE(m_window->logicalDpiX(), 96);
    // In twips this is 545 * 15 = 8175 by 376 * 15 = 5640.
    QCOMPARE(m_window->size(), QSize(545, 376));
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize()); // the user cannot resize it
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!m_window->windowIcon().isNull());

    // Every control at its place in the window, in pixels.
    const std::pair<const char *, QRect> places[] = {
        {"Frame1", {0, 0, 545, 305}},     {"Drive1", {8, 32, 137, 20}},
        {"Dir1", {8, 56, 137, 230}},      {"File1", {152, 32, 161, 254}},
        {"Command1", {320, 64, 49, 25}},  {"Command2", {320, 96, 49, 25}},
        {"Command3", {320, 160, 49, 25}}, {"Command4", {320, 192, 49, 25}},
        {"Command8", {320, 256, 49, 25}}, {"List1", {376, 32, 161, 254}},
        {"Text1", {80, 312, 201, 18}},    {"Text2", {80, 336, 201, 18}},
        {"Command5", {288, 328, 65, 25}}, {"Command7", {416, 328, 57, 25}},
        {"Command6", {480, 328, 57, 25}}, {"Label3", {0, 360, 545, 16}},
    };
    // mapTo gives positions relative to the window even for controls inside Frame1, so one table
    // serves both levels. The numbers can be checked against each other: Dir1 ends at 56 + 230 =
    // 286 and File1 at 32 + 254 = 286, and Label3 ends at 360 + 16 = 376, the window's lower edge.
    for (const auto &[name, place] : places) {
        QWidget *w = child<QWidget>(name);
        QCOMPARE(QRect(w->mapTo(m_window.get(), QPoint(0, 0)), w->size()), place);
    }
    // Headings, box names and counts start at their place and take the size of their text.
    const std::pair<const char *, QPoint> labels[] = {
        {"Label6", {8, 16}},    {"Label7", {152, 16}},  {"Label8", {376, 16}},
        {"Label4", {152, 288}}, {"Label5", {376, 288}}, {"Label1", {16, 312}},
        {"Label2", {24, 336}},
    };
    for (const auto &[name, place] : labels) {
        auto *label = child<QLabel>(name);
        QCOMPARE(label->mapTo(m_window.get(), QPoint(0, 0)), place);
        // The size depends on the font, so it is compared with the label's own hint and not with
        // fixed numbers.
        QCOMPARE(label->size(), label->sizeHint());
    }
    // Check boxes start at their place and are never cut shorter than their text.
    const std::pair<const char *, QRect> boxes[] = {{"Check2", {320, 240, 49, 17}},
                                                    {"Check1", {288, 312, 121, 12}}};
    for (const auto &[name, place] : boxes) {
        auto *box = child<QCheckBox>(name);
        QCOMPARE(box->mapTo(m_window.get(), QPoint(0, 0)), place.topLeft());
        // expandedTo takes the larger value for width and height separately: a place of 49 by 17
        // with a hint of 60 by 15 gives 60 by 17.
        QCOMPARE(box->size(), place.size().expandedTo(box->sizeHint()));
    }
    // Everything lies inside the window.
    for (QWidget *w : m_window->findChildren<QWidget *>()) {
        // findChildren also returns the inner parts of the controls, such as the viewports and
        // scroll bars of the lists. Only direct children of the window and of Frame1 are laid out
        // by the window, so only they are checked.
        if (w->parentWidget() == m_window.get() || w->parentWidget()->objectName() == "Frame1")
            QVERIFY2(
                m_window->rect().contains(QRect(w->mapTo(m_window.get(), QPoint(0, 0)), w->size())),
                qPrintable(w->objectName()));
    }
    QCOMPARE(child<QListWidget>("List1")->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(child<QListWidget>("File1")->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Unsorted, the target list keeps its files in the order they were added.
    QVERIFY(!child<QListWidget>("List1")->isSortingEnabled());
}

void MainWindowTest::tabOrder()
{
    startWindow();
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // The settings button is disabled at start, so Tab passes it by.
    const QStringList expected = {
        "Drive1", "File1",    "Dir1",     "Command1", "Command2", "Command3", "Command4", "Text1",
        "Text2",  "Command5", "Command6", "List1",    "Command7", "Check1",   "Check2",   "Drive1"};
    QStringList seen;
    // The name is noted before Tab is pressed, so the first entry is the focus at start. The
    // sixteenth is Drive1 again, which proves that the chain of fifteen controls closes.
    for (int i = 0; i < expected.size(); ++i) {
        seen << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(seen, expected);
}

void MainWindowTest::openingAnotherDirectoryEmptiesTargets()
{
    startWindow();
    auto *targets = child<QListWidget>("List1");
    targets->addItems({"a.txt", "b.htm"});
    auto *dirs = child<DirListBox>("Dir1");
    auto *files = child<FileListBox>("File1");

    // Seen right after the window's own path-change handler: the target list is empty and both
    // counts are new, while the path caption still shows the old path.
    QStringList atPathChange;
    // Slots run in the order they were connected. The window made its connection when it was
    // built, so this one runs after it and sees what it has already changed.
    connect(files, &FileListBox::pathChanged, this, [&] {
        atPathChange << QString::number(targets->count()) << text("Label4") << text("Label5")
                     << text("Label3");
    });
    // value(0) gives null when nothing matches, which the next check catches before the item is
    // used.
    QListWidgetItem *sub = dirs->findItems(QStringLiteral("sub"), Qt::MatchExactly).value(0);
    QVERIFY(sub);
    // Emitted directly because the gesture that activates an item, a single or a double click,
    // differs between platforms.
    Q_EMIT dirs->itemActivated(sub);

    QCOMPARE(atPathChange,
             (QStringList{"0", QStringLiteral("共有2个对象"), QStringLiteral("共有0个对象"),
                          QStringLiteral("当前路径: ") + m_work}));
    QCOMPARE(text("Label3"),
             QStringLiteral("当前路径: ") + m_work + testfiles::native(QStringLiteral("/sub")));
    QCOMPARE(files->names(), (QStringList{"x.txt", "y.txt"}));
    QVERIFY(m_messages.isEmpty());
}

void MainWindowTest::driveNotReadyReturnsToLastGoodDrive()
{
    startWindow();
    auto *drives = child<DriveListBox>("Drive1");
    child<QListWidget>("List1")->addItem(QStringLiteral("a.txt"));
    // Changing the index runs the window's handler before the call returns, so the message and the
    // way back can be checked at once.
    drives->setCurrentIndex(drives->findText(m_driveC)); // the user picks drive C

    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].kind, MessageKind::Error);
    QCOMPARE(m_messages[0].title, QStringLiteral("错误"));
    QCOMPARE(m_messages[0].text,
             QStringLiteral("驱动器 ") + m_driveC + QStringLiteral(" 没有准备好！"));
    QCOMPARE(drives->drive(), m_driveA);
    QCOMPARE(m_window->lastGoodDrive(), m_driveA);
    // Back on the same directory: nothing moved, the target list stays.
    QCOMPARE(child<FileListBox>("File1")->path(), m_work);
    QCOMPARE(child<QListWidget>("List1")->count(), 1);
    QCOMPARE(text("Label3"), QStringLiteral("当前路径: ") + m_work);
}

void MainWindowTest::failingDriveReturnsToTheLastGoodOneNotTheStartDrive()
{
    startWindow();
    auto *drives = child<DriveListBox>("Drive1");
    // B must become the last good drive first. Otherwise the fall back from C would end on A, and
    // a window that always returned to its start drive would pass.
    drives->setCurrentIndex(drives->findText(m_driveB));
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(m_window->lastGoodDrive(), m_driveB);
    QCOMPARE(child<FileListBox>("File1")->path(), m_driveB);
    QCOMPARE(text("Label3"), QStringLiteral("当前路径: ") + m_driveB);
    QCOMPARE(text("Label4"), QStringLiteral("共有0个对象"));

    drives->setCurrentIndex(drives->findText(m_driveC));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(drives->drive(), m_driveB);
    QCOMPARE(m_window->lastGoodDrive(), m_driveB);
    QCOMPARE(child<FileListBox>("File1")->path(), m_driveB);
}

void MainWindowTest::lastGoodDriveThatStoppedWorkingEnds()
{
    startWindow();
    auto *drives = child<DriveListBox>("Drive1");
    drives->setCurrentIndex(drives->findText(m_driveB));
    // B was good when it was chosen, so the window still holds it as the place to return to. The
    // way back from C now fails as well, and trying B again after that would never end.
    m_ready[m_driveB] = false; // its medium is taken out
    drives->setCurrentIndex(drives->findText(m_driveC));

    // One message for the chosen drive, one for the way back, and then it ends.
    QCOMPARE(m_messages.size(), 2);
    QVERIFY(m_messages[0].text.contains(m_driveC));
    QVERIFY(m_messages[1].text.contains(m_driveB));
    QCOMPARE(drives->drive(), m_driveB);
    QCOMPARE(m_window->lastGoodDrive(), m_driveB);
    QCOMPARE(child<FileListBox>("File1")->path(), m_driveB); // the lists stay as they were
}

void MainWindowTest::driveIsGoodOnlyOnceTheFileListTakesIt()
{
    startWindow();
    auto *drives = child<DriveListBox>("Drive1");
    auto *dirs = child<DirListBox>("Dir1");
    auto *files = child<FileListBox>("File1");
    child<QListWidget>("List1")->addItem(QStringLiteral("a.txt"));
    // Drive B's medium goes while the directory list is being filled: the directory list has
    // read its folders, the file list then cannot read the files.
    bool pulled = false;
    // Clearing a list widget resets its model, so this runs when the old folders are gone and the
    // new ones not yet added. The check on the drive limits it to the change to B, and the flag to
    // one time, since the way back to A resets the list again.
    const auto pull = connect(dirs->model(), &QAbstractItemModel::modelReset, this, [&] {
        if (!pulled && dirs->count() == 0 && drives->drive() == m_driveB) {
            pulled = true;
            QVERIFY(QDir(m_driveB).removeRecursively());
        }
    });
    // B is still marked ready in m_ready, so the drive itself is accepted and the failure comes
    // from reading its files.
    drives->setCurrentIndex(drives->findText(m_driveB));
    // The lambda refers to a local variable, so it must not stay connected after this test.
    disconnect(pull);

    QVERIFY(pulled);
    // One message, naming the folder and the reason, not a second one about the drive.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].title, QStringLiteral("错误"));
    QCOMPARE(m_messages[0].text,
             QStringLiteral("无法读取文件夹 ") + m_driveB + u'：' + folderGoneReason());
    // All three lists are back where they agree, on the last good drive.
    QCOMPARE(drives->drive(), m_driveA);
    QCOMPARE(m_window->lastGoodDrive(), m_driveA);
    QCOMPARE(dirs->path(), m_work);
    QCOMPARE(files->path(), m_work);
    QCOMPARE(child<QListWidget>("List1")->count(), 1);
    QCOMPARE(text("Label3"), QStringLiteral("当前路径: ") + m_work);
    QCOMPARE(text("Label4"), QStringLiteral("共有5个对象"));
}

void MainWindowTest::unreadableFolderKeepsTheLists()
{
    startWindow();
    auto *dirs = child<DirListBox>("Dir1");
    QListWidgetItem *sub = dirs->findItems(QStringLiteral("sub"), Qt::MatchExactly).value(0);
    QVERIFY(sub);
    // Removed after the list was filled: the entry for sub is still there to be opened, but its
    // folder is not.
    QVERIFY(QDir(m_work + testfiles::native(QStringLiteral("/sub"))).removeRecursively());
    Q_EMIT dirs->itemActivated(sub);

    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].title, QStringLiteral("错误"));
    QVERIFY(m_messages[0].text.contains(m_work + testfiles::native(QStringLiteral("/sub"))));
    QCOMPARE(dirs->path(), m_work);
    QCOMPARE(child<FileListBox>("File1")->path(), m_work);
    QCOMPARE(text("Label4"), QStringLiteral("共有5个对象"));
}

void MainWindowTest::rootDirectoryPathCaption()
{
    startWindow();
    auto *dirs = child<DirListBox>("Dir1");
    // A root keeps its separator: "/" here, "C:\\" on Windows.
    QCOMPARE(dirs->setPath(QDir::rootPath()), QString());
    QCOMPARE(text("Label3"), QStringLiteral("当前路径: ") + testfiles::native(QDir::rootPath()));
    QCOMPARE(dirs->setPath(m_driveA), QString());
    QCOMPARE(text("Label3"), QStringLiteral("当前路径: ") + m_driveA); // no closing separator
}

void MainWindowTest::filterBoxEnablesSettings()
{
    startWindow();
    auto *filter = child<QCheckBox>("Check2");
    auto *settings = child<QPushButton>("Command8");
    auto *targets = child<QListWidget>("List1");
    targets->addItems({"a.asp", "b.txt"});
    // click() acts like the user's click: it toggles the box and emits its signals. The first
    // click turns the filter on, the second off.
    filter->click();
    QVERIFY(settings->isEnabled());
    filter->click();
    QVERIFY(!settings->isEnabled());
    QCOMPARE(targets->count(), 2); // the target list is not tested again
}

void MainWindowTest::exitClosesWithoutWriting()
{
    const QString filterFile =
        QCoreApplication::applicationDirPath() + QStringLiteral("/zembrit.dat");
    // An earlier run may have left this file beside the test program, so the test asks that its
    // presence is unchanged, not that it is absent.
    const bool hadFilterFile = QFile::exists(filterFile);
    startWindow();
    m_window->show();
    // Hidden entries are included so that a temporary file with a leading dot would show as well.
    // Only the names are compared, not the contents.
    const QStringList before = QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden);
    child<QPushButton>("Command6")->click();
    // Closing may only hide the window: m_window owns it and deletes it in cleanup, so it must not
    // delete itself.
    QVERIFY(!m_window->isVisible());
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden), before);
    QCOMPARE(QFile::exists(filterFile), hadFilterFile);
}

// Creates the QApplication that widgets need, then runs the tests in the order they are declared.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
