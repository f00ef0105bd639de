// The target list through the main window: buttons, double-clicks, the count caption, the
// filter box and the filter dialog.
#include "common/controls.h"
#include "core/filter/filterlist.h"
#include "gui/controls/messagebox.h"
#include "gui/mainwindow/frmreplace.h"
#include "gui/mainwindow/mainwindowtexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zembrit;

namespace
{
// The file list shows them sorted without regard to case: a.txt b.asp c.txt d.htm README
const QStringList folderFiles{"README", "a.txt", "b.asp", "c.txt", "d.htm"};

QStringList texts(const QListWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result.append(list->item(i)->text());
    return result;
}

// Selects by text from code, without mouse events. A name that is not in the list is passed over
// silently, so a misspelt one selects nothing.
void select(QListWidget *list, const QStringList &names)
{
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(names.contains(list->item(i)->text()));
}

// What the system sends for a double-click: press, release, double-click, release.
void doubleClick(QListWidget *list, int row, Qt::KeyboardModifiers modifiers)
{
    // The row must exist. visualItemRect() answers in viewport coordinates, which is why the
    // events below go to the viewport and not to the list itself.
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, modifiers, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, modifiers, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, modifiers, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, modifiers, at);
}

QStringList selectedTexts(const QListWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->isSelected())
            result.append(list->item(i)->text());
    }
    return result;
}
} // namespace

// Each test gets a new folder and window from init(). The filter list file lies outside that
// folder, next to the test program, so it outlives a test: its bytes are kept once at the start,
// it is removed before each test, and it is put back at the end.
class TestTargetWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void operations_data();
    void operations();
    void doubleClicks();
    void filterTestFollowsTheFilterBox();
    void filterFileFailureStopsTheOperation_data();
    void filterFileFailureStopsTheOperation();
    void dialogEditAppliesToTheNextAdd();

private:
    template <typename T> T *child(const char *name)
    {
        return testcontrols::control<T>(m_window.get(), name);
    }

    QString m_filterPath;     // next to the test program, where the window looks for it
    QByteArray m_savedFilter; // what stood there before the tests
    // False when no file could be read there at the start; cleanupTestCase() then leaves none
    // behind.
    bool m_hadFilter = false;
    QString m_oldCurrent;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<frmReplace> m_window;
    QList<ShownMessage> m_messages;
};

void TestTargetWindow::initTestCase()
{
    // In the form the window names it: backslashes on Windows.
    m_filterPath = filterFilePath(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
    QFile saved(m_filterPath);
    m_hadFilter = saved.open(QIODevice::ReadOnly);
    if (m_hadFilter)
        m_savedFilter = saved.readAll();
    m_oldCurrent = QDir::currentPath();
}

void TestTargetWindow::init()
{
    // Either a file made by an earlier test or the folder made by the failure test may stand here.
    // remove() deals with the first and rmdir() with an empty folder; the call that does not fit
    // fails without harm.
    QFile::remove(m_filterPath);
    QDir().rmdir(m_filterPath);
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // Opening for writing is enough to create each file. They stay empty, since these tests work
    // with names alone.
    for (const QString &name : folderFiles) {
        QFile file(m_folder->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir::setCurrent(m_folder->path())); // the window lists the working directory
    m_window = std::make_unique<frmReplace>();
    m_messages.clear();
    setMessageHandler([this](const ShownMessage &message) { m_messages.append(message); });
}

void TestTargetWindow::cleanup()
{
    // The handler is dropped before the window, and the working directory leaves the folder before
    // the folder is deleted.
    setMessageHandler({});
    m_window.reset();
    QDir::setCurrent(m_oldCurrent);
    m_folder.reset();
    // Takes away the folder of the failure test. A filter list file is left alone here; the next
    // init() or cleanupTestCase() removes it.
    QDir().rmdir(m_filterPath);
}

void TestTargetWindow::cleanupTestCase()
{
    // The last test may have left its own file, and no init() follows it. The saved bytes go back
    // without text translation, so line ends stay as they were.
    QFile::remove(m_filterPath);
    if (m_hadFilter) {
        QFile restored(m_filterPath);
        QVERIFY(restored.open(QIODevice::WriteOnly));
        restored.write(m_savedFilter);
    }
}

void TestTargetWindow::operations_data()
{
    QTest::addColumn<bool>("filterOn");
    QTest::addColumn<QStringList>("before"); // the target list beforehand
    QTest::addColumn<QStringList>("fileSelection");
    QTest::addColumn<QStringList>("targetSelection");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("fileMade"); // the filter list file exists afterwards

    const QStringList none;
    // The names are given as d.htm, a.txt but arrive as a.txt, d.htm: the order is the file
    // list's, not that of selecting.
    QTest::newRow("-> adds the selected names")
        << false << none << QStringList{"d.htm", "a.txt"} << none << "Command1"
        << QStringList{"a.txt", "d.htm"} << false;
    // c.txt is listed already and stays first; a.txt and README are appended behind it.
    QTest::newRow("-> skips names already listed")
        << false << QStringList{"c.txt"} << QStringList{"a.txt", "c.txt", "README"} << none
        << "Command1" << QStringList{"c.txt", "a.txt", "README"} << false;
    QTest::newRow("-> with nothing selected") << false << QStringList{"c.txt"} << none << none
                                              << "Command1" << QStringList{"c.txt"} << false;
    // The default list keeps out b.asp and README. Asking about a name needs the filter list file,
    // so it exists afterwards.
    QTest::newRow("-> filtered by the default list")
        << true << none << QStringList{"a.txt", "b.asp", "README"} << none << "Command1"
        << QStringList{"a.txt"} << true;
    // a.txt is already a target, so the filter is never asked and no file is made, even with the
    // box ticked.
    QTest::newRow("-> filter on, only listed names: no file needed")
        << true << QStringList{"a.txt"} << QStringList{"a.txt"} << none << "Command1"
        << QStringList{"a.txt"} << false;
    // The list is rebuilt: zz, which is not in the folder, goes, and d.htm moves from first to
    // fourth place. The selected b.asp makes no difference.
    QTest::newRow("->> takes every name in order")
        << false << QStringList{"d.htm", "zz"} << QStringList{"b.asp"} << none << "Command3"
        << QStringList{"a.txt", "b.asp", "c.txt", "d.htm", "README"} << false;
    // Having been a target before does not help b.asp: the rebuild asks the filter about it again
    // and it drops out.
    QTest::newRow("->> filtered") << true << QStringList{"b.asp"} << none << none << "Command3"
                                  << QStringList{"a.txt", "c.txt", "d.htm"} << true;
    QTest::newRow("<- removes the selected, keeps the order")
        << false << QStringList{"a.txt", "b.asp", "c.txt", "d.htm", "README"} << none
        << QStringList{"a.txt", "c.txt", "d.htm"} << "Command2" << QStringList{"b.asp", "README"}
        << false;
    QTest::newRow("<- with nothing selected")
        << false << QStringList{"a.txt", "b.asp"} << none << none << "Command2"
        << QStringList{"a.txt", "b.asp"} << false;
    QTest::newRow("<<- empties the list") << false << QStringList{"a.txt", "b.asp"} << none
                                          << QStringList{"a.txt"} << "Command4" << none << false;
    QTest::newRow("<<- on an empty list")
        << false << none << none << none << "Command4" << none << false;
}

void TestTargetWindow::operations()
{
    QFETCH(bool, filterOn);
    QFETCH(QStringList, before);
    QFETCH(QStringList, fileSelection);
    QFETCH(QStringList, targetSelection);
    QFETCH(QString, button);
    QFETCH(QStringList, after);
    QFETCH(bool, fileMade);

    auto *File1 = child<QListWidget>("File1");
    auto *List1 = child<QListWidget>("List1");
    QCOMPARE(texts(File1), (QStringList{"a.txt", "b.asp", "c.txt", "d.htm", "README"}));
    if (filterOn)
        QTest::mouseClick(child<QCheckBox>("Check2"), Qt::LeftButton);
    // Compared for both values, so a row with the filter off also proves that the box starts
    // unticked and the filter dialog's button disabled.
    QCOMPARE(child<QCheckBox>("Check2")->isChecked(), filterOn);
    QCOMPARE(child<QPushButton>("Command8")->isEnabled(), filterOn);
    // Put straight into the widget, not through a button. The caption checked below has to count
    // these too, even when the click changes nothing.
    List1->addItems(before);
    select(File1, fileSelection);
    select(List1, targetSelection);
    // Read back from the widget because the data may name files in another order than the list
    // shows them.
    const QStringList filesSelected = selectedTexts(File1);

    // The temporary byte array lives until the end of this statement, so the pointer holds for the
    // whole lookup.
    QTest::mouseClick(child<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);

    QCOMPARE(texts(List1), after);
    // This trusts countCaption() for the wording; doubleClicks() checks the literal text.
    QCOMPARE(child<QLabel>("Label5")->text(), countCaption(after.size()));
    QCOMPARE(selectedTexts(File1), filesSelected); // the file list's selection stays
    QCOMPARE(m_messages.size(), 0);
    // Filtering off never touches the filter list file; filtering on makes it when a name is
    // asked about.
    QCOMPARE(QFile::exists(m_filterPath), fileMade);
}

void TestTargetWindow::doubleClicks()
{
    auto *File1 = child<QListWidget>("File1");
    auto *List1 = child<QListWidget>("List1");
    // doubleClick() works from the positions of rows on screen, so the window is shown and exposed
    // first.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // A plain double-click in the file list selects that name alone and adds it.
    doubleClick(File1, 2, {});
    QCOMPARE(selectedTexts(File1), QStringList{"c.txt"});
    QCOMPARE(texts(List1), QStringList{"c.txt"});
    QCOMPARE(child<QLabel>("Label5")->text(), QStringLiteral("共有1个对象"));

    // With Ctrl held, every name it leaves selected is added, not only the one clicked.
    select(File1, {"a.txt"});
    // a.txt is selected and Ctrl adds row 3, d.htm, to it. Both are then appended behind c.txt.
    doubleClick(File1, 3, Qt::ControlModifier);
    QCOMPARE(selectedTexts(File1), (QStringList{"a.txt", "d.htm"}));
    QCOMPARE(texts(List1), (QStringList{"c.txt", "a.txt", "d.htm"}));
    QCOMPARE(child<QLabel>("Label5")->text(), QStringLiteral("共有3个对象"));

    // In the target list it removes every selected entry.
    child<QPushButton>("Command3")->click();
    // The list now holds the folder's five names in file-list order, so row 1 below is b.asp.
    select(List1, {"a.txt", "d.htm"});
    // Ctrl adds b.asp to the selected a.txt and d.htm. Those three go, which leaves c.txt and
    // README.
    doubleClick(List1, 1, Qt::ControlModifier);
    QCOMPARE(texts(List1), (QStringList{"c.txt", "README"}));
    QCOMPARE(child<QLabel>("Label5")->text(), QStringLiteral("共有2个对象"));
    // Row 1 is now README; without Ctrl it is the one entry selected and removed.
    doubleClick(List1, 1, {});
    QCOMPARE(texts(List1), QStringList{"c.txt"});
    QCOMPARE(child<QLabel>("Label5")->text(), QStringLiteral("共有1个对象"));
}

void TestTargetWindow::filterTestFollowsTheFilterBox()
{
    // With the box unticked even an .asp name passes, and the filter list file is not made.
    QCOMPARE(int(m_window->passesFilter(QStringLiteral("a.asp"))), 1);
    QVERIFY(!QFile::exists(m_filterPath));
    child<QCheckBox>("Check2")->click();
    QCOMPARE(int(m_window->passesFilter(QStringLiteral("a.asp"))), 0);
    // The default list lets .htm names in whatever their case.
    QCOMPARE(int(m_window->passesFilter(QStringLiteral("Index.HTM"))), 1);
    QVERIFY(QFile::exists(m_filterPath));
}

void TestTargetWindow::filterFileFailureStopsTheOperation_data()
{
    // The two buttons that add names, and so ask the filter.
    QTest::addColumn<QString>("button");
    QTest::newRow("->") << "Command1";
    QTest::newRow("->>") << "Command3";
}

void TestTargetWindow::filterFileFailureStopsTheOperation()
{
    QFETCH(QString, button);
    // A folder where the filter list file should be: the file cannot be made.
    QVERIFY(QDir().mkdir(m_filterPath));
    auto *List1 = child<QListWidget>("List1");
    List1->addItems({"zz", "a.txt"});
    // For "->" a.txt is skipped as already listed, so c.txt is the name that reaches the filter.
    // "->>" starts from the folder's names and would drop zz if it succeeded.
    select(child<QListWidget>("File1"), {"a.txt", "c.txt"});
    child<QCheckBox>("Check2")->click();

    child<QPushButton>(button.toLatin1().constData())->click();

    QCOMPARE(texts(List1), (QStringList{"zz", "a.txt"}));
    QCOMPARE(child<QLabel>("Label5")->text(), QStringLiteral("共有2个对象"));
    // One message for the whole operation, although "->>" has five names to go through.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].kind, MessageKind::Error);
    QCOMPARE(m_messages[0].title, QStringLiteral("错误"));
    QVERIFY2(m_messages[0].text.startsWith(QStringLiteral("无法创建过滤文件 ") + m_filterPath +
                                           QStringLiteral("：")),
             qPrintable(m_messages[0].text));
    // The 1 is the full-width colon: some reason must follow it, not just the path.
    QVERIFY(m_messages[0].text.size() >
            (QStringLiteral("无法创建过滤文件 ") + m_filterPath).size() + 1);

    // The filter dialog does not open over a file it cannot read.
    m_messages.clear();
    bool dialogShown = false;
    // Should a dialog open, its event loop runs this timer, which closes it again; click() then
    // returns and the test fails instead of hanging.
    QTimer::singleShot(0, this, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    child<QPushButton>("Command8")->click();
    QVERIFY(!dialogShown);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages[0].text.startsWith(QStringLiteral("无法创建过滤文件 ")));

    // passesFilter on its own reports it too, and keeps the name out.
    m_messages.clear();
    QCOMPARE(int(m_window->passesFilter(QStringLiteral("a.txt"))), 0);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].title, QStringLiteral("错误"));
}

void TestTargetWindow::dialogEditAppliesToTheNextAdd()
{
    auto *File1 = child<QListWidget>("File1");
    auto *List1 = child<QListWidget>("List1");
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTest::mouseClick(child<QCheckBox>("Check2"), Qt::LeftButton);
    QVERIFY(child<QPushButton>("Command8")->isEnabled());

    // Both names are selected, but the default list lets in just a.txt.
    select(File1, {"a.txt", "b.asp"});
    child<QPushButton>("Command1")->click();
    QCOMPARE(texts(List1), QStringList{"a.txt"});

    // Tick *.asp in the dialog and press OK.
    bool edited = false;
    // Set before the click below, because that click does not return until the modal dialog is
    // closed; the timer fires inside the dialog's loop.
    QTimer::singleShot(0, this, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        // A failed check in here leaves just the lambda, not the test. edited then stays false,
        // and the check after the click reports it.
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("frmConvert"));
        auto *entries = dialog->findChild<QListWidget *>(QStringLiteral("List1"));
        QCOMPARE(entries->item(0)->text(), QStringLiteral("*.asp"));
        entries->item(0)->setCheckState(Qt::Checked);
        // The dialog has a List1 and a Command1 of its own, so they are looked up under the dialog
        // and not through child().
        dialog->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
        edited = true;
    });
    QTest::mouseClick(child<QPushButton>("Command8"), Qt::LeftButton);
    QVERIFY(edited);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(texts(List1), QStringList{"a.txt"}); // names already listed stay

    // a.txt and b.asp are still selected in the file list. a.txt is skipped as listed, and b.asp
    // now passes the edited filter, which shows that the next add uses the new list.
    child<QPushButton>("Command1")->click();
    QCOMPARE(texts(List1), (QStringList{"a.txt", "b.asp"}));
    QCOMPARE(child<QLabel>("Label5")->text(), QStringLiteral("共有2个对象"));
    QCOMPARE(m_messages.size(), 0);
}

// Widgets need a QApplication, which this main creates; the target list test without a window does
// with the GUI-less one.
QTEST_MAIN(TestTargetWindow)
#include "tst_targetwindow.moc"
