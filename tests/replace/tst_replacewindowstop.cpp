// Closing the main window in the middle of a run, and the progress it shows inside a big file:
// the run stops where it is (a file part way through stays as it was), the window hides at once
// and nothing is shown after the close.
#include "common/controls.h"
#include "core/files/testhooks.h"
#include "core/filter/filterlist.h"
#include "core/run/commit.h"
#include "gui/controls/messagebox.h"
#include "gui/mainwindow/frmreplace.h"

#include "common/testfiles.h"
#include "common/testsystem.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>

using namespace zembrit;
using testfiles::readBytes;
using testfiles::writeBytes;
using testsystem::inode;

using namespace windowfixture;

namespace
{

// A file of the size asked for, of lines that each hold the find text "abc".
bool writeBigFile(const QString &path, qint64 size)
{
    QByteArray block;
    while (block.size() < 1024 * 1024)
        block += "abc 0123456789 abcdefghijklmnopqrstuvwxyz 0123456789 ABCDEFG.\n";
    block.truncate(1024 * 1024 - 1);
    block += '\n';
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (qint64 written = 0; written < size; written += block.size()) {
        if (file.write(block.constData(), std::min<qint64>(block.size(), size - written)) < 0)
            return false;
    }
    return true;
}

// When a window was first hidden, by the clock given.
class HideWatch : public QObject
{
public:
    HideWatch(QWidget *window, const QElapsedTimer &clock) : m_clock(clock)
    {
        window->installEventFilter(this);
    }
    qint64 hiddenAt = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && hiddenAt < 0)
            hiddenAt = m_clock.elapsed();
        return false;
    }

private:
    const QElapsedTimer &m_clock;
};

// The percentages of the working captions of one file, in the order they showed.
QList<int> percentages(const QStringList &titles, const QString &fileCaption)
{
    static const QRegularExpression percent(QStringLiteral("^ \\((\\d+)%\\)$"));
    QList<int> result;
    for (const QString &title : titles) {
        if (!title.startsWith(fileCaption))
            continue;
        const QRegularExpressionMatch match = percent.match(title.mid(fileCaption.size()));
        if (match.hasMatch())
            result.append(match.captured(1).toInt());
    }
    return result;
}

} // namespace

class ReplaceWindowStopTest : public QObject, private WindowFixture
{
    Q_OBJECT
private Q_SLOTS:
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }
    void closingStopsTheRun_data();
    void closingStopsTheRun();
    void progressShowsInsideABigFile();
    void closingInsideABigFileStopsThere();
    void closingDuringSyncsHidesAtOnce_data();
    void closingDuringSyncsHidesAtOnce();
};

void ReplaceWindowStopTest::closingStopsTheRun_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("whilePending"); // else at the first chance for pending events
    QTest::addColumn<QByteArray>("a");
    // b.txt does not change, so it is reported at once: the close comes before a.txt.
    QTest::newRow("after an unchanged file")
        << QStringList{"b.txt", "a.txt", "c.txt"} << false << QByteArray("one abc\n");
    // a.txt waits in its group when the window closes: it is finished, no more.
    QTest::newRow("while a changed file is pending")
        << QStringList{"a.txt", "c.txt"} << true << QByteArray("one x\r\n");
}

void ReplaceWindowStopTest::closingStopsTheRun()
{
    QFETCH(QStringList, names);
    QFETCH(bool, whilePending);
    QFETCH(QByteArray, a);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    if (whilePending) {
        setTestHook({.atMoment = [this](Hook hook, const QString &name) {
            if (hook == Hook::FilePending && name == QStringLiteral("a.txt"))
                m_window->close();
        }});
    } else {
        QTimer::singleShot(0, m_window.get(), &QWidget::close);
    }
    startRun(names, QStringLiteral("abc"), QStringLiteral("x"));
    setTestHook({});
    QVERIFY(m_seen.isEmpty()); // the program ends: no message after a close
    QCOMPARE(readBytes(path("a.txt")), a);
    QCOMPARE(readBytes(path("c.txt")), QByteArray("ABC two\r\n"));
    QVERIFY(!m_window->isVisible()); // closed once the run was over
}

void ReplaceWindowStopTest::progressShowsInsideABigFile()
{
    constexpr qint64 bigSize = 200 * 1024 * 1024;
    QVERIFY(writeBigFile(path("big.txt"), bigSize));
    QVERIFY(writeBytes(path("last.txt"), "abc\n"));
    // Pending events are counted by a timer that can only fire when they run.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(0);
    QStringList titles;
    QList<int> ticksAtTitle;
    connect(m_window.get(), &QWidget::windowTitleChanged, this, [&](const QString &title) {
        titles.append(title);
        ticksAtTitle.append(ticks);
    });
    child<QCheckBox>("Check1")->setChecked(false);
    startRun({"a.txt", "big.txt", "last.txt"}, QStringLiteral("abc"), QStringLiteral("x"));
    ticker.stop();

    // The big file shows how far it has got, several times, before it is reported done. (The
    // core may read a file more than once; each reading counts from the start again.)
    const qsizetype done = titles.indexOf(caption("big.txt"));
    QVERIFY2(done > 0, qPrintable(titles.join(u'\n')));
    const QList<int> seen = percentages(titles.mid(0, done), caption("big.txt"));
    qsizetype rising = 1;
    while (rising < seen.size() && seen[rising] > seen[rising - 1])
        ++rising;
    QVERIFY2(rising >= 5, qPrintable(titles.join(u'\n')));
    for (const int percent : seen)
        QVERIFY(percent >= 0 && percent <= 100);
    // Pending events ran between the first of them and the fifth: the window answered.
    const auto at = [&](int percent) {
        return ticksAtTitle[titles.indexOf(caption("big.txt") +
                                           QStringLiteral(" (%1%)").arg(percent))];
    };
    QVERIFY(at(seen[4]) > at(seen[0]));

    QCOMPARE(titles.mid(done), (QStringList{caption("big.txt"), caption("last.txt"), titleText}));
    QCOMPARE(m_seen.size(), 1);
    QCOMPARE(m_seen[0].message.text, QStringLiteral("共替换了  3 个文件的内容！"));
    QFile big(path("big.txt"));
    QVERIFY(big.open(QIODevice::ReadOnly));
    QCOMPARE(big.readLine(),
             QByteArray("x 0123456789 xdefghijklmnopqrstuvwxyz 0123456789 xDEFG.\r\n"));
}

void ReplaceWindowStopTest::closingInsideABigFileStopsThere()
{
    constexpr qint64 bigSize = 200 * 1024 * 1024;
    QVERIFY(writeBigFile(path("big.txt"), bigSize));
    QVERIFY(writeBytes(path("last.txt"), "abc\n"));
    // An mtime far from now, so that any write to the last file would show.
    const QDateTime longAgo = QDateTime::currentDateTime().addDays(-3);
    {
        QFile last(path("last.txt"));
        QVERIFY(last.open(QIODevice::ReadWrite));
        QVERIFY(last.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    const QDateTime bigTime = QFileInfo(path("big.txt")).lastModified();
    const quint64 bigInode = inode(path("big.txt"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // The user closes the window as soon as the big file shows that it is under way.
    QStringList titles;
    bool closeSent = false;
    connect(m_window.get(), &QWidget::windowTitleChanged, this, [&](const QString &title) {
        titles.append(title);
        if (!closeSent && title.startsWith(caption("big.txt") + QStringLiteral(" ("))) {
            closeSent = true;
            QMetaObject::invokeMethod(m_window.get(), &QWidget::close, Qt::QueuedConnection);
        }
    });
    startRun({"a.txt", "big.txt", "last.txt"}, QStringLiteral("abc"), QStringLiteral("x"));

    QVERIFY2(closeSent, qPrintable(titles.join(u'\n')));
    QVERIFY(!m_window->isVisible());
    // The big file is the one it was: same inode, size and time, no back-up, no leftovers.
    QCOMPARE(inode(path("big.txt")), bigInode);
    QCOMPARE(QFileInfo(path("big.txt")).size(), bigSize);
    QCOMPARE(QFileInfo(path("big.txt")).lastModified(), bigTime);
    QVERIFY(!QFileInfo::exists(path("bak/big.txt")));
    // The last file was never reached.
    QCOMPARE(readBytes(path("last.txt")), QByteArray("abc\n"));
    QCOMPARE(QFileInfo(path("last.txt")).lastModified(), longAgo);
    QVERIFY(!QFileInfo::exists(path("bak/last.txt")));
    QVERIFY(!titles.join(u'\n').contains(QStringLiteral("last.txt")));
    // The first file was done before: changed, counted, reported.
    QCOMPARE(readBytes(path("a.txt")), QByteArray("one x\r\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"a.txt", "b.txt", "bak", "big.txt", "c.txt", "last.txt"}));
    QVERIFY(m_seen.isEmpty());
}

void ReplaceWindowStopTest::closingDuringSyncsHidesAtOnce_data()
{
    QTest::addColumn<QStringList>("names");
    // The last group's commit: every file is already done.
    QTest::newRow("the last commit") << QStringList{"a.txt", "c.txt"};
    // A group due before d.txt (c.txt is held past the group's time limit): the run stops
    // after that commit and never reaches d.txt.
    QTest::newRow("a commit before the last file") << QStringList{"a.txt", "c.txt", "d.txt"};
}

void ReplaceWindowStopTest::closingDuringSyncsHidesAtOnce()
{
    QFETCH(QStringList, names);
    QVERIFY(writeBytes(path("d.txt"), "abc d\n"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QElapsedTimer clock;
    clock.start();
    HideWatch watch(m_window.get(), clock);
    const bool slowC = names.contains(QStringLiteral("d.txt"));
    // A slow disk: a.txt's sync takes 1.5 s, and the window is closed as it begins.
    constexpr qint64 syncMilliseconds = 1500;
    std::atomic<qint64> closeSentAt = -1;
    std::atomic<qint64> syncDoneAt = -1;
    setTestHook({.atMoment = [&](Hook hook, const QString &name) {
        if (slowC && hook == Hook::FilePending && name == QStringLiteral("c.txt"))
            QThread::msleep(CommitGroup::maxMilliseconds + 10);
        if (hook != Hook::Syncing || name != QStringLiteral("a.txt"))
            return;
        closeSentAt = clock.elapsed();
        QMetaObject::invokeMethod(m_window.get(), &QWidget::close, Qt::QueuedConnection);
        QThread::msleep(syncMilliseconds);
        syncDoneAt = clock.elapsed();
    }});
    // The run from the event loop, as in the program, which must end by itself; else it is
    // ended with 1 after a while.
    QTimer::singleShot(0, this,
                       [&] { startRun(names, QStringLiteral("abc"), QStringLiteral("x")); });
    QTimer::singleShot(20000, this, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    const qint64 runEndAt = clock.elapsed();
    setTestHook({});

    QVERIFY(closeSentAt >= 0);
    QVERIFY2(watch.hiddenAt >= closeSentAt && watch.hiddenAt - closeSentAt < 500,
             qPrintable(QStringLiteral("close sent at %1 ms, window hidden at %2 ms")
                            .arg(closeSentAt.load())
                            .arg(watch.hiddenAt)));
    // The run waited for the sync, then the program ended: no message, the window closed.
    QVERIFY(syncDoneAt >= 0 && runEndAt >= syncDoneAt);
    QVERIFY(m_seen.isEmpty());
    QVERIFY(!m_window->isVisible());
    // Each file old or new in full; no temporary file of the run's left, here or in bak.
    QCOMPARE(readBytes(path("a.txt")), QByteArray("one x\r\n"));
    QCOMPARE(readBytes(path("bak/a.txt")), QByteArray("one abc\n"));
    QCOMPARE(readBytes(path("c.txt")), QByteArray("x two\r\n"));
    QCOMPARE(readBytes(path("d.txt")), QByteArray("abc d\n"));
    const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(m_dir->path()).entryList(all),
             (QStringList{"a.txt", "b.txt", "bak", "c.txt", "d.txt"}));
    QCOMPARE(QDir(path("bak")).entryList(all),
             (QStringList{".zembrit-last-run", "a.txt", "c.txt"}));
}

QTEST_MAIN(ReplaceWindowStopTest)
#include "tst_replacewindowstop.moc"
