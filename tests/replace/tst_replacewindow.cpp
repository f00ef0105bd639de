// The run through the main window: its messages and captions, the controls held still while it
// runs, the texts it refuses, names that look alike, and Ctrl+Z (tst_replacewindowstop: closing
// the window in the middle, progress inside a big file).
#include "common/controls.h"
#include "core/filter/filterlist.h"
#include "core/platform/systemname.h"
#include "core/run/runrecord.h"
#include "core/run/undo.h"
#include "gui/controls/filelistbox.h"
#include "gui/controls/messagebox.h"
#include "gui/mainwindow/frmreplace.h"

#include "common/testfiles.h"
#include "common/testsystem.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace zembrit;
using testfiles::readBytes;
using testfiles::writeBytes;
using testsystem::notFoundReason;

using namespace windowfixture;

namespace
{

// Every control of the window that a user could use right now, by name (or class when it has
// none) and with its parent's name; empty when only the exit button and what it holds are.
QStringList usableBesidesExit(const QWidget *window)
{
    QStringList usable;
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isEnabled())
            continue;
        bool inExit = false;
        for (const QWidget *w = widget; w && w != window; w = w->parentWidget())
            inExit = inExit || w->objectName() == QStringLiteral("Command6");
        if (!inExit) {
            const QString name = widget->objectName().isEmpty()
                                     ? QString::fromLatin1(widget->metaObject()->className())
                                     : widget->objectName();
            usable.append(name + u'@' + widget->parentWidget()->objectName());
        }
    }
    return usable;
}

// What every control of the window shows as enabled, so that a run can be seen to give the
// window back as it found it.
QStringList enabledState(const QWidget *window)
{
    QStringList state;
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->objectName().isEmpty())
            state.append(widget->objectName() + (widget->isEnabled() ? u'+' : u'-'));
    }
    return state;
}

// A message box as it showed, answered with its default button as a user would.
struct ShownBox {
    QString title, text, details;
    QMessageBox::Icon icon;
};

// The boxes that come up while action runs, in order, each looked at and accepted.
QList<ShownBox> boxesAnsweredDuring(const std::function<void()> &action)
{
    QList<ShownBox> boxes;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxes.append({box->windowTitle(), box->text(), box->detailedText(), box->icon()});
        box->accept();
    });
    answer.start(10);
    action();
    answer.stop();
    return boxes;
}

} // namespace

class ReplaceWindowTest : public QObject, private WindowFixture
{
    Q_OBJECT
private Q_SLOTS:
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }
    void runShowsCountAndCaptions_data();
    void runShowsCountAndCaptions();
    void problemsFollowTheCount();
    void emptyTargetListMakesNoFolder();
    void onlyTheExitButtonStaysUsable_data();
    void onlyTheExitButtonStaysUsable();
    void everyProblemIsInTheDetails();
    void errorBoxOnScreenCarriesTheDetails();
    void countBoxOnScreenListsTheChangedFiles();
    void longFindTextIsUsedWhole();
    void lineEndsAreRefusedBeforeTheRun_data();
    void lineEndsAreRefusedBeforeTheRun();
    void lookAlikeNamesStayTwoFiles();
    void ctrlZUndoesTheLastRun_data();
    void ctrlZUndoesTheLastRun();
    void ctrlZSaysWhatItCouldNotReach_data();
    void ctrlZSaysWhatItCouldNotReach();
};

void ReplaceWindowTest::runShowsCountAndCaptions_data()
{
    QTest::addColumn<bool>("slowCaptions");
    // Files done within a frame of each other share it: only some of them are named.
    QTest::newRow("quick captions") << false;
    // A caption that takes a frame to show leaves time for the next file's.
    QTest::newRow("each caption a frame") << true;
}

void ReplaceWindowTest::runShowsCountAndCaptions()
{
    QFETCH(bool, slowCaptions);
    QStringList titles;
    connect(m_window.get(), &QWidget::windowTitleChanged, this, [&](const QString &title) {
        titles.append(title);
        if (slowCaptions)
            QThread::msleep(20);
    });
    startRun({"a.txt", "b.txt", "c.txt"}, QStringLiteral(" abc "), QStringLiteral(" 中 "));

    // Files named once they are done, in the run's order, the first at once and the last before
    // the count; the title comes back at the end.
    const QStringList every{caption("a.txt"), caption("b.txt"), caption("c.txt"), titleText};
    if (slowCaptions) {
        QCOMPARE(titles, every);
    } else {
        QVERIFY2(titles.size() >= 3 && titles.first() == every.first() &&
                     titles.mid(titles.size() - 2) == every.mid(2),
                 qPrintable(titles.join(u'\n')));
        qsizetype at = 0;
        for (const QString &title : std::as_const(titles)) { // in order, each at most once
            at = every.indexOf(title, at);
            QVERIFY2(at >= 0, qPrintable(titles.join(u'\n')));
            ++at;
        }
    }
    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(m_seen[0].message.kind, MessageKind::Information);
    QCOMPARE(m_seen[0].message.title, QStringLiteral("提示"));
    QCOMPARE(m_seen[0].message.text, QStringLiteral("共替换了  2 个文件的内容！"));
    QCOMPARE(m_seen[0].windowTitle, caption("c.txt")); // the last caption stays
    QCOMPARE(m_window->windowTitle(), titleText);

    QCOMPARE(readBytes(path("a.txt")), QStringLiteral("one 中\r\n").toUtf8());
    QCOMPARE(readBytes(path("b.txt")), QByteArray("nothing\n"));
    QCOMPARE(readBytes(path("c.txt")), QStringLiteral("中 two\r\n").toUtf8());
    QCOMPARE(readBytes(path("bak/a.txt")), QByteArray("one abc\n")); // the box starts ticked
    QVERIFY(!QFileInfo::exists(path("bak/b.txt")));

    // The back-up box is read at the start of each run.
    child<QCheckBox>("Check1")->setChecked(false);
    child<QListWidget>("List1")->clear();
    startRun({"a.txt"}, QStringLiteral("中"), QStringLiteral("x"));
    QCOMPARE(m_seen.size(), 2);
    QCOMPARE(m_seen[1].message.text, QStringLiteral("共替换了  1 个文件的内容！"));
    QCOMPARE(readBytes(path("a.txt")), QByteArray("one x\r\n"));
    QCOMPARE(readBytes(path("bak/a.txt")), QByteArray("one abc\n"));
}

void ReplaceWindowTest::problemsFollowTheCount()
{
    QVERIFY(writeBytes(path("d.bin"), QByteArray("abc\0", 4)));
    startRun({"d.bin", "a.txt", "gone.txt"}, QStringLiteral("abc"), QStringLiteral("x"));
    QCOMPARE(m_seen.size(), 2);
    QCOMPARE(m_seen[0].message.text, QStringLiteral("共替换了  1 个文件的内容！"));
    QCOMPARE(m_seen[1].message.kind, MessageKind::Error);
    QCOMPARE(m_seen[1].message.title, QStringLiteral("错误"));
    const QString expected = QStringLiteral("下列文件没有替换，保持原样：\n") + shown("d.bin") +
                             QStringLiteral("：含有 NUL 字节，不是文本文件\n") + shown("gone.txt") +
                             QStringLiteral("：无法读取（") + notFoundReason() + u'）';
    QCOMPARE(m_seen[1].message.text, expected);
    QCOMPARE(m_seen[1].message.details, expected.section(u'\n', 1));
    QCOMPARE(m_seen[1].windowTitle, m_seen[0].windowTitle); // title comes back after both
    QCOMPARE(m_window->windowTitle(), titleText);
}

void ReplaceWindowTest::emptyTargetListMakesNoFolder()
{
    startRun({}, QStringLiteral("abc"), QStringLiteral("x"));
    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(m_seen[0].message.text, QStringLiteral("共替换了  0 个文件的内容！"));
    QCOMPARE(m_seen[0].windowTitle, titleText);
    QVERIFY(!QFileInfo::exists(path("bak")));
    QCOMPARE(m_window->windowTitle(), titleText);
}

void ReplaceWindowTest::onlyTheExitButtonStaysUsable_data()
{
    QTest::addColumn<bool>("filterBox");
    // With the filter box ticked the settings button is usable before the run and after it.
    QTest::newRow("filter box ticked") << true;
    QTest::newRow("filter box unticked") << false;
}

void ReplaceWindowTest::onlyTheExitButtonStaysUsable()
{
    QFETCH(bool, filterBox);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    if (filterBox)
        child<QCheckBox>("Check2")->click();
    const QStringList before = enabledState(m_window.get());
    QCOMPARE(before.contains(QStringLiteral("Command8+")), filterBox);

    // Looked at whenever the window could take input: at each caption and each message box.
    QList<QStringList> usable;
    QList<bool> exitUsable;
    const auto look = [&] {
        usable.append(usableBesidesExit(m_window.get()));
        exitUsable.append(child<QPushButton>("Command6")->isEnabled());
    };
    connect(m_window.get(), &QWidget::windowTitleChanged, this, [&](const QString &title) {
        if (title != titleText)
            look();
    });
    setMessageHandler([&](const ShownMessage &) { look(); });
    startRun({"a.txt", "gone.txt", "b.txt", "c.txt"}, QStringLiteral("abc"), QStringLiteral("x"));

    QVERIFY(usable.size() >= 4); // the first and last captions, the count and the problems
    for (const QStringList &atThatMoment : usable)
        QVERIFY2(atThatMoment.isEmpty(), qPrintable(atThatMoment.join(u' ')));
    QVERIFY(!exitUsable.contains(false));
    QCOMPARE(enabledState(m_window.get()), before);
    QCOMPARE(m_window->windowTitle(), titleText);
}

void ReplaceWindowTest::everyProblemIsInTheDetails()
{
    QStringList names;
    for (int i = 0; i < 100; ++i)
        names.append(QStringLiteral("missing%1.txt").arg(i, 3, 10, QLatin1Char('0')));
    startRun(names, QStringLiteral("abc"), QStringLiteral("x"));

    QCOMPARE(m_seen.size(), 2);
    const ShownMessage &box = m_seen[1].message;
    QCOMPARE(box.title, QStringLiteral("错误"));
    const QStringList details = box.details.split(u'\n');
    QCOMPARE(details.size(), 100);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(details[i],
                 shown(names[i]) + QStringLiteral("：无法读取（") + notFoundReason() + u'）');
    // The box itself names the first forty and says where the rest are.
    const QStringList lines = box.text.split(u'\n');
    QCOMPARE(lines.size(), 42);
    QCOMPARE(lines.mid(1, 40), details.mid(0, 40));
    QCOMPARE(lines.last(), QStringLiteral("……另有60个文件，完整的列表见“显示详情”"));
}

void ReplaceWindowTest::errorBoxOnScreenCarriesTheDetails()
{
    setMessageHandler({}); // the real boxes this time, answered as a user would
    QStringList names;
    for (int i = 0; i < 100; ++i)
        names.append(QStringLiteral("missing%1.txt").arg(i));
    const QList<ShownBox> boxes =
        boxesAnsweredDuring([&] { startRun(names, QStringLiteral("abc"), QStringLiteral("x")); });

    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].title, QStringLiteral("提示"));
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes[0].details, QString()); // no details button on the count
    QCOMPARE(boxes[1].title, QStringLiteral("错误"));
    QCOMPARE(boxes[1].icon, QMessageBox::Critical);
    const QStringList details = boxes[1].details.split(u'\n');
    QCOMPARE(details.size(), 100);
    for (const QString &name : names)
        QVERIFY2(details.contains(shown(name) + QStringLiteral("：无法读取（") + notFoundReason() +
                                  u'）'),
                 qPrintable(name));
}

void ReplaceWindowTest::countBoxOnScreenListsTheChangedFiles()
{
    setMessageHandler({}); // the real boxes, answered as a user would
    // Only the matches that read differently count: "Abc" and "ABC", not "abc".
    QVERIFY(writeBytes(path("d.txt"), "abc Abc abc\nABC\n"));
    QVERIFY(writeBytes(path("e.bin"), QByteArray("ABC\0", 4)));
    const QList<ShownBox> boxes = boxesAnsweredDuring([&] {
        startRun({"d.txt", "b.txt", "e.bin", "c.txt", "a.txt"}, QStringLiteral("abc"),
                 QStringLiteral("abc"));
    });

    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].title, QStringLiteral("提示"));
    QCOMPARE(boxes[0].text, QStringLiteral("共替换了  2 个文件的内容！"));
    // The changed files in the run's order; the unchanged and the skipped are not among them.
    QCOMPARE(boxes[0].details, shown("d.txt") + QStringLiteral("：替换了 2 处\n") + shown("c.txt") +
                                   QStringLiteral("：替换了 1 处"));
    QCOMPARE(boxes[1].title, QStringLiteral("错误"));
    QCOMPARE(boxes[1].details, shown("e.bin") + QStringLiteral("：含有 NUL 字节，不是文本文件"));
    QCOMPARE(readBytes(path("a.txt")), QByteArray("one abc\n")); // nothing read differently
    QCOMPARE(readBytes(path("d.txt")), QByteArray("abc abc abc\r\nabc\r\n"));
}

void ReplaceWindowTest::longFindTextIsUsedWhole()
{
    // Longer than QLineEdit's default limit of 32,767 characters, with no line end.
    QString longText;
    for (int i = 0; longText.size() < 100000; ++i)
        longText += QStringLiteral("段%1-").arg(i);
    longText.truncate(100000);
    const QByteArray whole = longText.toUtf8();
    const QByteArray prefix = longText.left(32767).toUtf8();
    QVERIFY(writeBytes(path("whole.txt"), "<" + whole + ">\n"));
    QVERIFY(writeBytes(path("prefix.txt"), "<" + prefix + ">\n"));
    child<QCheckBox>("Check1")->setChecked(false);
    startRun({"whole.txt", "prefix.txt"}, longText, QStringLiteral("短"));

    QCOMPARE(child<QLineEdit>("Text1")->text().size(), 100000);
    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(m_seen[0].message.text, QStringLiteral("共替换了  1 个文件的内容！"));
    QCOMPARE(readBytes(path("whole.txt")), QStringLiteral("<短>\r\n").toUtf8());
    QCOMPARE(readBytes(path("prefix.txt")), "<" + prefix + ">\n");

    // The replacement box keeps a long text whole too.
    child<QLineEdit>("Text2")->setText(longText);
    QCOMPARE(child<QLineEdit>("Text2")->text(), longText);
}

// A line end in either box is refused before anything is touched: in the find text it could never
// match (each line is searched on its own), in the replacement it would put other line ends into
// files whose every line ends in CR LF. Typed or pasted, the box keeps it and the run says so.
void ReplaceWindowTest::lineEndsAreRefusedBeforeTheRun_data()
{
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("pasted"); // through the clipboard, else set as typed
    QTest::addColumn<QString>("message");
    const QString inFind =
        QStringLiteral("查找内容不能包含换行：文件是逐行查找的，含有换行的内容永远找不到。");
    const QString inReplacement = QStringLiteral("替换为的内容不能包含换行。");
    QTest::newRow("LF in the find") << "abc\nx"
                                    << "y" << false << inFind;
    QTest::newRow("CR LF in the find") << "one\r\nabc"
                                       << "y" << false << inFind;
    QTest::newRow("CR in the find") << "abc\r"
                                    << "y" << false << inFind;
    QTest::newRow("LF in the replacement") << "abc"
                                           << "a\nb" << false << inReplacement;
    QTest::newRow("CR LF in the replacement") << "abc"
                                              << "a\r\nb" << false << inReplacement;
    QTest::newRow("CR in the replacement") << "abc"
                                           << "a\rb" << false << inReplacement;
    QTest::newRow("in both: the find is named") << "a\nbc"
                                                << "a\nb" << false << inFind;
    QTest::newRow("pasted into the find") << "a\r\nb\nc"
                                          << "y" << true << inFind;
    QTest::newRow("pasted into the replacement") << "abc"
                                                 << "a\r\nb\nc" << true << inReplacement;
}

void ReplaceWindowTest::lineEndsAreRefusedBeforeTheRun()
{
    QFETCH(QString, find);
    QFETCH(QString, replacement);
    QFETCH(bool, pasted);
    QFETCH(QString, message);
    const QStringList names{"a.txt", "b.txt", "c.txt"};
    QStringList titles;
    connect(m_window.get(), &QWidget::windowTitleChanged, this,
            [&](const QString &title) { titles.append(title); });
    for (const QString &name : names)
        child<QListWidget>("List1")->addItem(name);
    const QList<std::pair<const char *, QString>> boxes{{"Text1", find}, {"Text2", replacement}};
    for (const auto &[name, text] : boxes) {
        auto *box = child<QLineEdit>(name);
        if (pasted) {
            QApplication::clipboard()->setText(text);
            box->clear();
            box->paste();
        } else {
            box->setText(text);
        }
        QCOMPARE(box->text(), text); // the box keeps the line ends as they came
    }
    child<QPushButton>("Command5")->click();

    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(m_seen[0].message.kind, MessageKind::Error);
    QCOMPARE(m_seen[0].message.title, QStringLiteral("错误"));
    QCOMPARE(m_seen[0].message.text, message);
    QCOMPARE(titles, QStringList()); // no file was begun
    QCOMPARE(readBytes(path("a.txt")), QByteArray("one abc\n"));
    QCOMPARE(readBytes(path("b.txt")), QByteArray("nothing\n"));
    QCOMPARE(readBytes(path("c.txt")), QByteArray("ABC two\r\n"));
    QVERIFY(!QFileInfo::exists(path("bak")));
    QVERIFY(child<QPushButton>("Command5")->isEnabled());
    QCOMPARE(child<QListWidget>("List1")->count(), names.size()); // ready for a corrected text
}

// Two names that show the same ("bad\uFFFD.txt": one holds the byte FF, the other the character
// U+FFFD itself) stay two entries from the file list to the run: each is changed once, and a
// failing name of such bytes is listed in the error box as it shows.
void ReplaceWindowTest::lookAlikeNamesStayTwoFiles()
{
    TESTSYSTEM_NEED(testsystem::Facility::ByteNames);
    const QByteArray folder = nameToSystem(m_dir->path());
    const QList<std::pair<QByteArray, QByteArray>> files{{"bad\xFF.txt", "abc 1\n"},
                                                         {"bad\xEF\xBF\xBD.txt", "abc 2\n"},
                                                         {"bin\xFE.txt", QByteArray("abc\0", 4)},
                                                         {"skip\xFE.asp", "abc\n"}};
    for (const auto &[name, content] : files)
        QVERIFY(testsystem::writeNamed(folder + '/' + name, content));
    const auto removeFiles = qScopeGuard([&] {
        for (const auto &file : files) {
            testsystem::removeNamed(folder + '/' + file.first);
            testsystem::removeNamed(folder + "/bak/" + file.first);
        }
    });
    // The filter list file next to the program: the default one, gone again afterwards.
    const QString filterFile =
        filterFilePath(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
    const bool hadFilterFile = QFileInfo::exists(filterFile);
    const auto removeFilterFile = qScopeGuard([&] {
        if (!hadFilterFile)
            QFile::remove(filterFile);
    });

    auto *File1 = child<FileListBox>("File1");
    auto *List1 = child<QListWidget>("List1");
    QVERIFY(File1->setPath(m_dir->path()).isEmpty()); // listed again, with the new files
    QStringList shownFiles;
    for (int i = 0; i < File1->count(); ++i)
        shownFiles.append(File1->item(i)->text());
    const QString lookAlike = QStringLiteral("bad\uFFFD.txt");
    QCOMPARE(shownFiles,
             (QStringList{"a.txt", "b.txt", lookAlike, lookAlike, QStringLiteral("bin\uFFFD.txt"),
                          "c.txt", QStringLiteral("skip\uFFFD.asp")}));

    // The filter box ticked: the default list keeps *.asp out, by the extension of such a name
    // as of any other.
    child<QCheckBox>("Check2")->click();
    child<QPushButton>("Command3")->click();
    QStringList targets;
    for (int i = 0; i < List1->count(); ++i)
        targets.append(List1->item(i)->text());
    const QStringList expectedTargets{
        "a.txt", "b.txt", lookAlike, lookAlike, QStringLiteral("bin\uFFFD.txt"), "c.txt"};
    QCOMPARE(targets, expectedTargets);
    // Both are listed already: adding every file again adds neither a second time.
    File1->selectAll();
    child<QPushButton>("Command1")->click();
    QCOMPARE(List1->count(), expectedTargets.size());

    QStringList titles;
    connect(m_window.get(), &QWidget::windowTitleChanged, this,
            [&](const QString &title) { titles.append(title); });
    child<QLineEdit>("Text1")->setText(QStringLiteral("abc"));
    child<QLineEdit>("Text2")->setText(QStringLiteral("x"));
    child<QPushButton>("Command5")->click();

    QCOMPARE(m_seen.size(), 2);
    QCOMPARE(m_seen[0].message.text, QStringLiteral("共替换了  4 个文件的内容！"));
    QCOMPARE(m_seen[1].message.title, QStringLiteral("错误"));
    QCOMPARE(m_seen[1].message.text, QStringLiteral("下列文件没有替换，保持原样：\n") +
                                         shown(QStringLiteral("bin\uFFFD.txt")) +
                                         QStringLiteral("：含有 NUL 字节，不是文本文件"));
    for (const QString &title : std::as_const(titles))
        QCOMPARE(title, shownName(title)); // captions show the stand-in, never a lone half
    const auto readRaw = [&](const QByteArray &name) {
        return testsystem::readNamed(folder + '/' + name);
    };
    QCOMPARE(readRaw("bad\xFF.txt"), QByteArray("x 1\r\n"));
    QCOMPARE(readRaw("bad\xEF\xBF\xBD.txt"), QByteArray("x 2\r\n"));
    QCOMPARE(readRaw("bak/bad\xFF.txt"), QByteArray("abc 1\n"));
    QCOMPARE(readRaw("bak/bad\xEF\xBF\xBD.txt"), QByteArray("abc 2\n"));
    QCOMPARE(readRaw("skip\xFE.asp"), QByteArray("abc\n"));
}
void ReplaceWindowTest::ctrlZUndoesTheLastRun_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

// Ctrl+Z after a run asks first, naming the run; confirmed, it puts back the files the run
// changed, leaves the one another program changed since, and shows the count and that file as a
// run's are shown. A second Ctrl+Z says the run was undone already.
void ReplaceWindowTest::ctrlZUndoesTheLastRun()
{
    QFETCH(bool, confirm);
    startRun({"a.txt", "b.txt", "c.txt"}, QStringLiteral("abc"), QStringLiteral("xyz"));
    QCOMPARE(m_seen.size(), 1);
    m_seen.clear();
    QVERIFY(writeBytes(path("c.txt"), "another program's\n"));
    const QString folder = testfiles::native(m_dir->path());
    const QDateTime when = lastRun(folder).record.when;
    QVERIFY(when.isValid());

    QList<ShownMessage> questions;
    setQuestionHandler([&](const ShownMessage &message) {
        questions.append(message);
        return confirm;
    });
    const auto noQuestions = qScopeGuard([] { setQuestionHandler({}); });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    const QStringList enabledBefore = enabledState(m_window.get());
    child<QPushButton>("Command5")->setFocus(); // as after pressing it
    QTest::keyClick(child<QPushButton>("Command5"), Qt::Key_Z, Qt::ControlModifier);

    QCOMPARE(questions.size(), 1);
    QCOMPARE(questions[0].kind, MessageKind::Question);
    QCOMPARE(questions[0].title, QStringLiteral("确认"));
    QCOMPARE(questions[0].text,
             QStringLiteral("撤销文件夹 ") + folder +
                 QStringLiteral(" 中最近一次的替换？\n\n时间：") +
                 when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                 QStringLiteral("\n查找内容：abc\n替换为：xyz\n\n这次替换改动的 2 个文件将从 bak "
                                "中的备份恢复为替换前的内容；之后又被修改过的文件保持不变。"));
    QCOMPARE(enabledState(m_window.get()), enabledBefore);
    if (!confirm) {
        QVERIFY(m_seen.isEmpty());
        QCOMPARE(readBytes(path("a.txt")), QByteArray("one xyz\r\n"));
        return;
    }
    QCOMPARE(m_seen.size(), 2);
    QCOMPARE(m_seen[0].message.kind, MessageKind::Information);
    QCOMPARE(m_seen[0].message.text, QStringLiteral("共恢复了  1 个文件的内容！"));
    QCOMPARE(m_seen[0].message.details, shown("a.txt") + QStringLiteral("：已恢复为替换前的内容"));
    QCOMPARE(m_seen[1].message.kind, MessageKind::Error);
    QCOMPARE(m_seen[1].message.text,
             QStringLiteral("下列文件没有恢复，保持原样：\n") + shown("c.txt") +
                 QStringLiteral("：替换之后又被修改过，已不是那次替换写入的内容，没有恢复"));
    QCOMPARE(m_window->windowTitle(), titleText);
    QCOMPARE(enabledState(m_window.get()), enabledBefore);
    QCOMPARE(readBytes(path("a.txt")), QByteArray("one abc\n"));
    QCOMPARE(readBytes(path("b.txt")), QByteArray("nothing\n"));
    QCOMPARE(readBytes(path("c.txt")), QByteArray("another program's\n"));

    m_seen.clear();
    QTest::keyClick(child<QPushButton>("Command5"), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(questions.size(), 1);
    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(m_seen[0].message.text, QStringLiteral("文件夹 ") + folder +
                                         QStringLiteral(" 中最近一次的替换已经撤销过了。"));
}

void ReplaceWindowTest::ctrlZSaysWhatItCouldNotReach_data()
{
    QTest::addColumn<bool>("cutRecord"); // else a first undo met a read-only file
    QTest::addColumn<QString>("information");
    QTest::addColumn<QString>("error");
    QTest::newRow("put back by an earlier undo")
        << false
        << QStringLiteral("共恢复了  1 个文件的内容！\n另有 1 个文件已在之前的撤销中恢复。")
        << QString();
    QTest::newRow("record cut short")
        << true << QStringLiteral("共恢复了  1 个文件的内容！")
        << QStringLiteral(
               "替换记录不完整（写入时被中断）：bak 中还有 1 个备份不在记录里，这些文件无"
               "法撤销，它们的备份仍在 bak 中。");
}

// What the command line writes after an undo's count shows in the window's boxes too: the files
// an earlier undo put back, and the back-ups a record cut short does not name.
void ReplaceWindowTest::ctrlZSaysWhatItCouldNotReach()
{
    QFETCH(bool, cutRecord);
    QFETCH(QString, information);
    QFETCH(QString, error);
    startRun({"a.txt", "c.txt"}, QStringLiteral("abc"), QStringLiteral("xyz"));
    QCOMPARE(m_seen.size(), 1);
    setQuestionHandler([](const ShownMessage &) { return true; });
    const auto noQuestions = qScopeGuard([] { setQuestionHandler({}); });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    const auto ctrlZ = [&] {
        m_seen.clear();
        QTest::keyClick(child<QPushButton>("Command5"), Qt::Key_Z, Qt::ControlModifier);
    };
    if (cutRecord) {
        const QString record = path(QStringLiteral("bak/") + QLatin1String(runrecord::fileName));
        const QByteArray bytes = readBytes(record);
        QVERIFY(writeBytes(record, bytes.left(bytes.size() - 10))); // c.txt's line cut
    } else {
        QVERIFY(testsystem::makeReadOnly(path("c.txt")));
        ctrlZ();
        QCOMPARE(m_seen.size(), 2); // a.txt put back, c.txt listed
        QVERIFY(QFile::setPermissions(path("c.txt"), QFile::ReadOwner | QFile::WriteOwner));
    }
    ctrlZ();
    QCOMPARE(m_seen.size(), error.isEmpty() ? 1 : 2);
    QCOMPARE(m_seen[0].message.kind, MessageKind::Information);
    QCOMPARE(m_seen[0].message.text, information);
    if (!error.isEmpty()) {
        QCOMPARE(m_seen[1].message.kind, MessageKind::Error);
        QCOMPARE(m_seen[1].message.text, error);
    }
    QCOMPARE(readBytes(path("a.txt")), QByteArray("one abc\n"));
    QCOMPARE(readBytes(path("c.txt")),
             cutRecord ? QByteArray("xyz two\r\n") : QByteArray("ABC two\r\n"));
}

QTEST_MAIN(ReplaceWindowTest)
#include "tst_replacewindow.moc"
