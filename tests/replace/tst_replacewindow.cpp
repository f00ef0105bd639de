// The run through the main window: messages, captions, controls held still while it runs, and
// closing the window in the middle.
#include "common/controls.h"
#include "ui/mainwindow/captions.h"
#include "ui/mainwindow/frmreplace.h"
#include "ui/platform/messagebox.h"
#include "core/replace/testhooks.h"
#include "ui/mainwindow/runtexts.h"

#include "replacefiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace zembrit;
using replacetest::readFile;
using replacetest::writeFile;

namespace {
struct Seen {
    ShownMessage message;
    QString windowTitle; // the caption while the box was open
    QStringList disabled; // controls that were disabled then
};
} // namespace

class ReplaceWindowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void runShowsCountAndCaptions();
    void problemsFollowTheCount();
    void emptyTargetListMakesNoFolder();
    void closingStopsTheRun_data();
    void closingStopsTheRun();

private:
    template <typename T> T *child(const char *name)
    {
        return testcontrols::control<T>(m_window.get(), name);
    }
    void startRun(const QStringList &names, const QString &find, const QString &replacement);
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<frmReplace> m_window;
    QList<Seen> m_seen;
    QString m_oldCurrent;
};

static const char *const inputNames[] = {"Drive1",   "Dir1",     "File1",    "List1",
                                         "Text1",    "Text2",    "Check1",   "Command1",
                                         "Command2", "Command3", "Command4", "Command5",
                                         "Command7", "Command8"};

void ReplaceWindowTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(writeFile(path("a.txt"), "one abc\n"));
    QVERIFY(writeFile(path("b.txt"), "nothing\n"));
    QVERIFY(writeFile(path("c.txt"), "ABC two\r\n"));
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path())); // the window lists the working directory
    m_window = std::make_unique<frmReplace>();
    m_seen.clear();
    setMessageHandler([this](const ShownMessage &message) {
        Seen seen{message, m_window->windowTitle(), {}};
        for (const char *name : inputNames)
            if (!child<QWidget>(name)->isEnabled())
                seen.disabled.append(QString::fromLatin1(name));
        m_seen.append(seen);
    });
}

void ReplaceWindowTest::cleanup()
{
    setMessageHandler({});
    m_window.reset();
    QDir::setCurrent(m_oldCurrent);
}

void ReplaceWindowTest::startRun(const QStringList &names, const QString &find,
                                 const QString &replacement)
{
    for (const QString &name : names)
        child<QListWidget>("List1")->addItem(name);
    child<QLineEdit>("Text1")->setText(find);
    child<QLineEdit>("Text2")->setText(replacement);
    child<QPushButton>("Command5")->click();
}

void ReplaceWindowTest::runShowsCountAndCaptions()
{
    child<QCheckBox>("Check2")->click(); // the settings button follows the filter box
    startRun({"a.txt", "b.txt", "c.txt"}, QStringLiteral(" abc "), QStringLiteral(" 中 "));

    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(m_seen[0].message.kind, MessageKind::Information);
    QCOMPARE(m_seen[0].message.title, QStringLiteral("提示"));
    QCOMPARE(m_seen[0].message.text, QStringLiteral("共替换了  2 个文件的内容！"));
    const QString cFile = QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/c.txt"));
    QCOMPARE(m_seen[0].windowTitle, QStringLiteral("正在替换:") + cFile);
    QCOMPARE(m_seen[0].disabled.size(), int(std::size(inputNames)));
    QCOMPARE(m_window->windowTitle(), titleCaption());

    QCOMPARE(readFile(path("a.txt")), QStringLiteral("one 中\r\n").toUtf8());
    QCOMPARE(readFile(path("b.txt")), QByteArray("nothing\n"));
    QCOMPARE(readFile(path("c.txt")), QStringLiteral("中 two\r\n").toUtf8());
    QCOMPARE(readFile(path("bak/a.txt")), QByteArray("one abc\n")); // the box starts ticked
    QVERIFY(!QFileInfo::exists(path("bak/b.txt")));

    for (const char *name : inputNames)
        QVERIFY2(child<QWidget>(name)->isEnabled(), name);

    // With the filter box unticked the settings button stays off after the next run.
    child<QCheckBox>("Check2")->click();
    child<QCheckBox>("Check1")->setChecked(false);
    child<QListWidget>("List1")->clear();
    startRun({"a.txt"}, QStringLiteral("中"), QStringLiteral("x"));
    QCOMPARE(m_seen.size(), 2);
    QCOMPARE(m_seen[1].message.text, finalMessageText(1));
    QVERIFY(!child<QPushButton>("Command8")->isEnabled());
    QVERIFY(child<QPushButton>("Command5")->isEnabled());
    QCOMPARE(readFile(path("bak/a.txt")), QByteArray("one abc\n")); // back-up box unticked
}

void ReplaceWindowTest::problemsFollowTheCount()
{
    QVERIFY(writeFile(path("d.bin"), QByteArray("abc\0", 4)));
    startRun({"d.bin", "a.txt", "gone.txt"}, QStringLiteral("abc"), QStringLiteral("x"));
    QCOMPARE(m_seen.size(), 2);
    QCOMPARE(m_seen[0].message.text, finalMessageText(1));
    QCOMPARE(m_seen[1].message.kind, MessageKind::Error);
    QCOMPARE(m_seen[1].message.title, QStringLiteral("错误"));
    // Paths as the window shows them: backslashes on Windows.
    const QString folder = QDir::toNativeSeparators(QDir::currentPath()) + QDir::separator();
    const QString expectedStart = QStringLiteral("下列文件没有替换，保持原样：\n") + folder +
                                  QStringLiteral("d.bin：含有 NUL 字节，不是文本文件\n") + folder +
                                  QStringLiteral("gone.txt：无法读取（");
    QVERIFY2(m_seen[1].message.text.startsWith(expectedStart),
             qPrintable(m_seen[1].message.text));
    QCOMPARE(m_seen[1].windowTitle, m_seen[0].windowTitle); // title comes back after both
    QCOMPARE(m_window->windowTitle(), titleCaption());
}

void ReplaceWindowTest::emptyTargetListMakesNoFolder()
{
    startRun({}, QStringLiteral("abc"), QStringLiteral("x"));
    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(m_seen[0].message.text, QStringLiteral("共替换了  0 个文件的内容！"));
    QCOMPARE(m_seen[0].windowTitle, titleCaption());
    QVERIFY(!QFileInfo::exists(path("bak")));
    QCOMPARE(m_window->windowTitle(), titleCaption());
}

void ReplaceWindowTest::closingStopsTheRun_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("whilePending"); // else at the first chance for pending events
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("a");
    // b.txt does not change, so it is reported at once: the close comes before a.txt.
    QTest::newRow("after an unchanged file")
        << QStringList{"b.txt", "a.txt", "c.txt"} << false << 0 << QByteArray("one abc\n");
    // a.txt waits in its group when the window closes: it is finished and counted, no more.
    QTest::newRow("while a changed file is pending")
        << QStringList{"a.txt", "c.txt"} << true << 1 << QByteArray("one x\r\n");
}

void ReplaceWindowTest::closingStopsTheRun()
{
    QFETCH(QStringList, names);
    QFETCH(bool, whilePending);
    QFETCH(int, count);
    QFETCH(QByteArray, a);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    if (whilePending) {
        setPendingFileHook([this](const QString &target) {
            if (QFileInfo(target).fileName() == QStringLiteral("a.txt"))
                m_window->close();
        });
    } else {
        QTimer::singleShot(0, m_window.get(), &QWidget::close);
    }
    startRun(names, QStringLiteral("abc"), QStringLiteral("x"));
    setPendingFileHook({});
    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(m_seen[0].message.text, finalMessageText(count));
    QCOMPARE(readFile(path("a.txt")), a);
    QCOMPARE(readFile(path("c.txt")), QByteArray("ABC two\r\n"));
    QVERIFY(!m_window->isVisible()); // closed once the run was over
}

QTEST_MAIN(ReplaceWindowTest)
#include "tst_replacewindow.moc"
