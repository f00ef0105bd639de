// The filter dialog on screen: layout, Load, OK, Cancel, Add and Delete.
#include "common/controls.h"
#include "common/testfiles.h"
#include "gui/controls/messagebox.h"
#include "gui/filter/frmfilter.h"
#include "texts/filtertexts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zembrit;

namespace
{
using testcontrols::control;
using testfiles::readBytes;
using testfiles::writeBytes;
// Drives a real frmFilter over a filter file in a temporary folder and judges it by its widgets,
// found by object name, and by the bytes left in the file. For each test init() makes a new folder
// and puts handlers in place of the message and input boxes, so messages gather in m_messages,
// answers come from m_inputs and nothing waits for a user. A file a test needs must be written
// before the dialog is constructed, because the list is filled by then. apply() plays a list of
// steps on the dialog, and shown() and shownFor() bring the list and the expected bytes into the
// same form.
const QByteArray &defaultBytes = testfiles::defaultFilterBytes;

// What the list shows, one text per entry, "[x]" before a ticked one.
QStringList shown(const QListWidget *list)
{
    // The entry's text is taken untrimmed, so blanks count in a comparison and an entry without
    // text shows as a bare "[ ]".
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result.append(
            QString::fromLatin1(list->item(i)->checkState() == Qt::Checked ? "[x]" : "[ ]") +
            list->item(i)->text());
    return result;
}

// What the list shows once the file holds these bytes: the tick from the flag, then the text.
QStringList shownFor(const QByteArray &file)
{
    // Takes only the form the dialog saves: a flag first and CR LF after each line. "1*.txt\r\n"
    // splits into "1*.txt\r" and an empty piece and gives "[x]*.txt"; a line "0\r\n" gives "[ ]".
    QStringList result;
    for (const QByteArray &line : file.split('\n')) {
        if (line.isEmpty()) // after the last line end
            continue;
        // The last byte is cut without a look at it, so a line ending in LF alone would lose a
        // character of its text.
        const QString text = QString::fromUtf8(line.chopped(1)); // without its CR
        result.append((text.startsWith(u'1') ? QStringLiteral("[x]") : QStringLiteral("[ ]")) +
                      text.mid(1));
    }
    return result;
}

// One step done to an open dialog: tick/untick an entry, add a text, delete an entry.
struct Step {
    enum Kind { Toggle, Add, Delete } kind;
    // Counted in the list as it stands when the step runs, after the steps before it; Add leaves
    // it at -1.
    int row = -1;
    // Answer for the input box, used by Add only; an empty one stands for a cancelled box.
    QString input;
};
} // namespace

// Lets a list of steps be a column of a test table. The macro has to stand at global scope, so it
// comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(QList<Step>)

class TestFrmFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void windowSettings();
    void layout_data();
    void layout();
    void tabOrder();
    void loadShowsTheFile_data();
    void loadShowsTheFile();
    void okWritesTheEntries_data();
    void okWritesTheEntries();
    void cancelLeavesTheFile_data();
    void cancelLeavesTheFile();
    void refusedAddShowsAMessage_data();
    void refusedAddShowsAMessage();
    void deleteWithNoCurrentEntryDoesNothing_data();
    void deleteWithNoCurrentEntryDoesNothing();
    void loadFailureKeepsTheDialogShut();
    void okFailureKeepsTheDialogOpenWithItsEdits();
    void opensModallyFromExec();

private:
    // Plays the steps in order. Toggle clicks at a position on the screen, so the dialog must be
    // shown first; Add and Delete press their buttons directly and need no visible window.
    void apply(frmFilter &dialog, const QList<Step> &steps);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    // Messages the dialog has raised since init(), oldest first.
    QList<ShownMessage> m_messages;
    QStringList m_inputs; // answers for the input box, in order
};

void TestFrmFilter::init()
{
    // Assigning the new folder deletes the one of the test before, with all that was left in it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only the path is settled here; the file does not exist yet, which is what the tests of the
    // defaults start from.
    m_path = filterFilePath(m_dir->path());
    m_messages.clear();
    m_inputs.clear();
    setMessageHandler([this](const ShownMessage &message) { m_messages.append(message); });
    // A box asked with other texts gets an answer that no test expects, so the mistake shows up in
    // the later checks of the list or the messages.
    setInputHandler([this](const QString &prompt, const QString &title, const QString &text) {
        // The box is always asked with the same texts.
        if (prompt != addPrompt() || title != addTitle() || text != addDefaultText())
            return QStringLiteral("<wrong input box>");
        // With no answer queued the box counts as cancelled, which an empty string stands for.
        return m_inputs.isEmpty() ? QString() : m_inputs.takeFirst();
    });
}

void TestFrmFilter::cleanup()
{
    // The handlers capture this object; empty ones take their place so that none outlives the test
    // it was set for.
    setMessageHandler({});
    setInputHandler({});
}

void TestFrmFilter::apply(frmFilter &dialog, const QList<Step> &steps)
{
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("List1"));
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Toggle: {
            // A click on the tick box itself, as the user does it.
            QListWidgetItem *item = list->item(step.row);
            const QRect rect = list->visualItemRect(item);
            // The tick box stands at the left end of the row and is taken to be about as wide as
            // the row is high, so half the height from the left falls inside it. A row 20 high at
            // left 0 and top 20 is clicked at (10, 29).
            const QPoint box(rect.left() + rect.height() / 2, rect.center().y());
            const Qt::CheckState before = item->checkState();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box);
            // A click beside the box would only select the entry, and the test would go on with
            // the wrong state.
            QVERIFY(item->checkState() != before);
            break;
        }
        case Step::Add:
            // The answer is queued before the click, because the dialog asks for it while click()
            // is still running.
            m_inputs.append(step.input);
            dialog.findChild<QPushButton *>(QStringLiteral("Command3"))->click();
            break;
        case Step::Delete:
            // The delete button works on the current entry, so the row is made current first.
            list->setCurrentRow(step.row);
            dialog.findChild<QPushButton *>(QStringLiteral("Command4"))->click();
            break;
        }
    }
}

void TestFrmFilter::windowSettings()
{
    // An owner in the screen's corner: Qt would open the dialog over it.
    QWidget owner;
    owner.setGeometry(0, 0, 100, 80);
    owner.show();
    frmFilter dialog(m_path, &owner);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("过滤文件"));
    // The mask leaves the window type alone, without the hint flags, which are tested one by one
    // below.
    QCOMPARE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
    // 3255 x 3585 twips at the offscreen screen's 96 dots per inch, and no other size.
    QCOMPARE(dialog.logicalDpiX(), 96);
    // At 96 dots per inch a pixel is 1440 / 96 = 15 twips, so 3255 / 15 = 217 and 3585 / 15 = 239.
    // An equal minimum and maximum keep the user from resizing the dialog.
    QCOMPARE(dialog.minimumSize(), QSize(217, 239));
    QCOMPARE(dialog.maximumSize(), QSize(217, 239));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), QSize(217, 239));
    // The frame is measured, not the client area, so a title bar counts towards the centre. Two
    // pixels in all are allowed, since halving odd sizes rounds.
    const QPoint offset =
        dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2, "the dialog is not centred on the screen");
}

void TestFrmFilter::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry"); // in pixels at 96 dots per inch

    // The name serves twice, as the label of the row and as the object name layout() looks up.
    // Captions are Chinese and need fromUtf8; the other texts are plain ASCII.
    const auto row = [](const char *name, const char *kind, const char *parent, const char *caption,
                        const QRect &geometry) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind)
                            << QString::fromLatin1(parent) << QString::fromUtf8(caption)
                            << geometry;
    };
    // The layout's twips are multiples of 15: 15 twips a pixel.
    row("Frame1", "QGroupBox", "frmConvert", "", {0, 0, 217, 201});
    // Geometry is relative to the parent, so the list and the two buttons below count from the
    // corner of Frame1.
    row("List1", "QListWidget", "Frame1", "", {8, 16, 137, 170});
    row("Command3", "QPushButton", "Frame1", "添加", {152, 24, 57, 25});
    row("Command4", "QPushButton", "Frame1", "删除", {152, 56, 57, 25});
    // These two lie outside the frame, which ends at 201: they run from 208 to 233 in a dialog 239
    // high.
    row("Command1", "QPushButton", "frmConvert", "确定", {88, 208, 57, 25});
    row("Command2", "QPushButton", "frmConvert", "取消", {152, 208, 57, 25});
}

void TestFrmFilter::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);

    frmFilter dialog(m_path, nullptr);
    QCOMPARE(dialog.logicalDpiX(), 96);
    // Looked up as a plain QWidget, so that one function serves all rows; the exact class is
    // compared next.
    auto *widget = control<QWidget>(&dialog, qPrintable(name));
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    // Only buttons and the frame have a caption to compare; the empty one in the row of List1 is
    // not used.
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QCOMPARE(button->text(), caption);
    if (auto *frame = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(frame->title(), caption);
    QCOMPARE(widget->geometry(), geometry);
}

void TestFrmFilter::tabOrder()
{
    frmFilter dialog(m_path, nullptr);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    // Without an active window focusWidget() may be null and the key clicks below would have no
    // target.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    control<QWidget>(&dialog, "List1")->setFocus();

    // Tab goes round the list and the four buttons; the frame never takes the focus.
    QStringList visited;
    // Five presses make a full round: four buttons and then the list again, which shows that the
    // order closes on itself.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, (QStringList{"Command3", "Command4", "Command1", "Command2", "List1"}));
    // One step back from List1 must land on the last button, so the round holds in both
    // directions.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command2"));
}

void TestFrmFilter::loadShowsTheFile_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file, the defaults are made
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("defaults") << QByteArray() << QStringList{"[ ]*.asp",  "[x]*.txt", "[x]*.htm",
                                                             "[x]*.html", "[ ]*.jsp", "[ ]*.cgi"};
    // Blanks are trimmed from the ends of the line before the flag is read; in the next row the
    // blank comes after the flag and so belongs to the text.
    QTest::newRow("blanks around a line")
        << QByteArray("   1*.txt  \r\n") << QStringList{"[x]*.txt"};
    QTest::newRow("blank after the flag") << QByteArray("1 *.txt\r\n") << QStringList{"[x] *.txt"};
    // Two line ends make two entries: the empty line becomes an unticked entry without text, while
    // nothing is added after the last line end.
    QTest::newRow("empty line") << QByteArray("1*.c\r\n\r\n") << QStringList{"[x]*.c", "[ ]"};
    // An empty array is not a null one: a file of zero bytes is written, and the defaults must not
    // take its place.
    QTest::newRow("empty file") << QByteArray("") << QStringList{};
}

void TestFrmFilter::loadShowsTheFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, entries);
    if (!file.isNull())
        writeBytes(m_path, file);
    frmFilter dialog(m_path, nullptr);
    QCOMPARE(shown(control<QListWidget>(&dialog, "List1")), entries);
    // Loading leaves an existing file byte for byte as it was, odd blanks included; only a missing
    // one is created.
    QCOMPARE(readBytes(m_path), file.isNull() ? defaultBytes : file);
}

void TestFrmFilter::okWritesTheEntries_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file, the defaults are made
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QByteArray>("saved");

    // Even numbers are unticked and odd ones ticked, from "0*.e0" to "1*.e149", so a lost, moved
    // or wrongly flagged line shows in the bytes. The list is far longer than its view.
    QByteArray many;
    for (int i = 0; i < 150; ++i)
        many += (i % 2 ? "1*.e" : "0*.e") + QByteArray::number(i) + "\r\n";

    QTest::newRow("defaults unchanged") << QByteArray() << QList<Step>{} << defaultBytes;
    QTest::newRow("150 lines unchanged") << many << QList<Step>{} << many;
    // Saving writes each entry as flag and text: the outer blanks go, the blank after the flag
    // stays, and the empty line becomes a lone "0".
    QTest::newRow("odd lines normalised")
        << QByteArray("   1*.txt  \r\n1 *.txt\r\n\r\n") << QList<Step>{}
        << QByteArray("1*.txt\r\n1 *.txt\r\n0\r\n");
    QTest::newRow("tick *.asp, untick *.txt")
        << QByteArray() << QList<Step>{{Step::Toggle, 0, {}}, {Step::Toggle, 1, {}}}
        << QByteArray("1*.asp\r\n0*.txt\r\n1*.htm\r\n1*.html\r\n0*.jsp\r\n0*.cgi\r\n");
    // Blanks typed around the text are kept, and *.TXT is accepted beside *.txt, so the search for
    // duplicates minds upper and lower case.
    QTest::newRow("add as typed, unticked")
        << QByteArray("1*.txt\r\n")
        << QList<Step>{{Step::Add, -1, "  *.doc"},
                       {Step::Add, -1, "*.TXT"},
                       {Step::Add, -1, "*.rtf  "}}
        << QByteArray("1*.txt\r\n0  *.doc\r\n0*.TXT\r\n0*.rtf  \r\n");
    // A new entry goes to the end of the list, here row 1, and starts unticked.
    QTest::newRow("add then tick")
        << QByteArray("1*.txt\r\n") << QList<Step>{{Step::Add, -1, "*.doc"}, {Step::Toggle, 1, {}}}
        << QByteArray("1*.txt\r\n1*.doc\r\n");
    // The second row number counts after the first deletion: with *.txt gone the list is *.asp,
    // *.htm, *.html, *.jsp, *.cgi, and row 3 is *.jsp.
    QTest::newRow("delete keeps the others")
        << QByteArray() << QList<Step>{{Step::Delete, 1, {}}, {Step::Delete, 3, {}}}
        << QByteArray("0*.asp\r\n1*.htm\r\n1*.html\r\n0*.cgi\r\n");
    // The entries below move up, so deleting row 0 six times clears the six defaults.
    QTest::newRow("delete every entry")
        << QByteArray()
        << QList<Step>{{Step::Delete, 0, {}}, {Step::Delete, 0, {}}, {Step::Delete, 0, {}},
                       {Step::Delete, 0, {}}, {Step::Delete, 0, {}}, {Step::Delete, 0, {}}}
        << QByteArray("");
    QTest::newRow("cancelled input box adds nothing")
        << QByteArray("1*.txt\r\n") << QList<Step>{{Step::Add, -1, ""}} << QByteArray("1*.txt\r\n");
}

void TestFrmFilter::okWritesTheEntries()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<Step>, steps);
    QFETCH(QByteArray, saved);
    if (!file.isNull())
        writeBytes(m_path, file);

    frmFilter dialog(m_path, nullptr);
    dialog.show();
    // Toggle steps need rows that are laid out and a window that takes mouse clicks.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    apply(dialog, steps);
    // The list shows exactly what OK writes.
    QCOMPARE(shown(control<QListWidget>(&dialog, "List1")), shownFor(saved));
    control<QPushButton>(&dialog, "Command1")->click();

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(m_messages.size(), 0);
    QCOMPARE(readBytes(m_path), saved);
    if (saved.isEmpty()) // an emptied list stays empty: the defaults do not come back
        QCOMPARE(frmFilter(m_path, nullptr).findChild<QListWidget *>("List1")->count(), 0);
}

void TestFrmFilter::cancelLeavesTheFile_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("取消") << false;
    QTest::newRow("close box") << true;
}

void TestFrmFilter::cancelLeavesTheFile()
{
    QFETCH(bool, closeBox);
    // Blanks, a bare LF and a missing last line end are all things OK would normalise, so any
    // write by the dialog would change these bytes.
    const QByteArray file("   1*.txt  \r\n0*.asp\n1 *.c");
    writeBytes(m_path, file);

    frmFilter dialog(m_path, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Loaded are *.txt, *.asp and " *.c". Row 1 is ticked, *.doc is added at the end, and row 0,
    // *.txt, is deleted; the check that follows proves the edits were there to be dropped.
    apply(dialog, {{Step::Toggle, 1, {}}, {Step::Add, -1, "*.doc"}, {Step::Delete, 0, {}}});
    QCOMPARE(shown(dialog.findChild<QListWidget *>(QStringLiteral("List1"))),
             (QStringList{"[x]*.asp", "[x] *.c", "[ ]*.doc"}));
    if (closeBox)
        dialog.close();
    else
        dialog.findChild<QPushButton *>(QStringLiteral("Command2"))->click();

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Rejected is also the result of a dialog that has not been finished, so that it closed is
    // checked on its own.
    QVERIFY(!dialog.isVisible());
    QCOMPARE(readBytes(m_path), file);
}

void TestFrmFilter::refusedAddShowsAMessage_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("message"); // empty: no message at all

    const QByteArray txt("1*.txt\r\n");
    // The second line loads as an entry without text, which an empty or blank input can then
    // match.
    const QByteArray withEmpty("1*.txt\r\n\r\n");
    QTest::newRow("duplicate") << txt << "*.txt"
                               << "已有扩展名 *.txt !";
    // The comparison ignores the outer blanks but the message keeps them: one blank of its own and
    // one typed make two before *.txt.
    QTest::newRow("duplicate after trimming, shown as typed") << txt << " *.txt"
                                                              << "已有扩展名  *.txt !";
    QTest::newRow("*.") << txt << "*."
                        << "输入的扩展名 *. 无效!";
    QTest::newRow("txt") << txt << "txt"
                         << "输入的扩展名 txt 无效!";
    QTest::newRow(".txt") << txt << ".txt"
                          << "输入的扩展名 .txt 无效!";
    // Blanks alone are not taken for a cancelled box: they are refused as invalid, with 1 + 2 + 1
    // = 4 blanks in the message.
    QTest::newRow("blanks only") << txt << "  "
                                 << "输入的扩展名    无效!";
    QTest::newRow("cancelled") << txt << ""
                               << "";
    // A cancelled box gives an empty text, which equals the empty entry. The duplicate check
    // therefore comes before the one that lets an empty input pass in silence.
    QTest::newRow("cancelled beside an empty entry") << withEmpty << ""
                                                     << "已有扩展名  !";
    // Trimmed, the input is empty and matches the empty entry, so it is reported as a duplicate
    // and not as invalid.
    QTest::newRow("blanks beside an empty entry") << withEmpty << "  "
                                                  << "已有扩展名    !";
}

void TestFrmFilter::refusedAddShowsAMessage()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, input);
    QFETCH(QString, message);
    writeBytes(m_path, file);

    frmFilter dialog(m_path, nullptr);
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("List1"));
    const QStringList before = shown(list);
    // The dialog stays hidden here, which is enough for an Add step.
    apply(dialog, {{Step::Add, -1, input}});

    QCOMPARE(shown(list), before);
    if (message.isEmpty()) {
        QCOMPARE(m_messages.size(), 0);
        return;
    }
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].kind, MessageKind::Error);
    QCOMPARE(m_messages[0].title, QStringLiteral("错误"));
    QCOMPARE(m_messages[0].text, message);
}

void TestFrmFilter::deleteWithNoCurrentEntryDoesNothing_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file, the defaults are made
    QTest::newRow("no entry made current") << QByteArray();
    QTest::newRow("empty list") << QByteArray("");
}

void TestFrmFilter::deleteWithNoCurrentEntryDoesNothing()
{
    QFETCH(QByteArray, file);
    if (!file.isNull())
        writeBytes(m_path, file);
    frmFilter dialog(m_path, nullptr);
    auto *list = control<QListWidget>(&dialog, "List1");
    // Clears the current entry explicitly, so the test does not depend on what the dialog selects
    // after loading.
    list->setCurrentRow(-1);
    const QStringList before = shown(list);

    control<QPushButton>(&dialog, "Command4")->click();
    QCOMPARE(shown(list), before);
    QCOMPARE(m_messages.size(), 0);
    // OK is pressed as well, to show in the saved bytes that the delete button removed nothing.
    control<QPushButton>(&dialog, "Command1")->click();
    QCOMPARE(readBytes(m_path), file.isNull() ? defaultBytes : file);
}

void TestFrmFilter::loadFailureKeepsTheDialogShut()
{
    // A folder where the file should be: the file cannot be made.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("zembrit.dat")));
    frmFilter dialog(m_path, nullptr);
    bool ranModally = false;
    // The timer can only fire once an event loop runs. Should exec() open the dialog after all, it
    // notes this and rejects, so the test fails with a message and does not hang.
    QTimer::singleShot(0, &dialog, [&] {
        ranModally = true;
        dialog.reject();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY2(!ranModally, "the dialog opened over a file it could not make");
    QVERIFY(!dialog.isVisible());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].title, QStringLiteral("错误"));
    QVERIFY2(m_messages[0].text.startsWith(QStringLiteral("无法创建过滤文件 ") + m_path +
                                           QStringLiteral("：")),
             qPrintable(m_messages[0].text));
    // The folder standing in the way must still be there after the failed attempt.
    QVERIFY(QFileInfo(m_path).isDir());
}

void TestFrmFilter::okFailureKeepsTheDialogOpenWithItsEdits()
{
    // A folder inside the temporary one, so that it can be removed and made again without touching
    // m_dir.
    const QString folder = m_dir->filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = filterFilePath(folder);

    frmFilter dialog(path, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    apply(dialog, {{Step::Toggle, 0, {}}, {Step::Add, -1, "*.doc"}});
    QVERIFY(QDir(folder).removeRecursively()); // the folder goes while the dialog is open
    dialog.findChild<QPushButton *>(QStringLiteral("Command1"))->click();

    QVERIFY(dialog.isVisible());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].title, QStringLiteral("错误"));
    QVERIFY2(m_messages[0].text.startsWith(QStringLiteral("无法保存过滤文件 ") + path +
                                           QStringLiteral("：")),
             qPrintable(m_messages[0].text));
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("List1"));
    // Six defaults and the added *.doc; together with the tick on *.asp this shows that the failed
    // save did not reload or reset the list.
    QCOMPARE(list->count(), 7);
    QCOMPARE(list->item(0)->checkState(), Qt::Checked);

    // Once the folder is back, OK saves the same edits.
    QVERIFY(QDir().mkdir(folder));
    // The same dialog is used again without reopening, so the bytes below can only come from the
    // edits it kept.
    dialog.findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(readBytes(path),
             QByteArray("1*.asp\r\n1*.txt\r\n1*.htm\r\n1*.html\r\n0*.jsp\r\n0*.cgi\r\n0*.doc\r\n"));
}

void TestFrmFilter::opensModallyFromExec()
{
    frmFilter dialog(m_path, nullptr);
    bool wasModal = false;
    // Runs inside the event loop of exec(), the one moment when the dialog can be seen as the
    // active modal widget. The click on Command2 then ends that loop; without it exec() would not
    // return.
    QTimer::singleShot(0, &dialog, [&] {
        wasModal = QApplication::activeModalWidget() == &dialog;
        dialog.findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(wasModal);
}

QTEST_MAIN(TestFrmFilter)
#include "tst_frmfilter.moc"
