// A run killed at any moment leaves each file old or new, never a torn one, while its changed
// files wait in a group, are made durable together and renamed one by one.
#include "replacefiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using replacetest::readFile;
using replacetest::writeFile;

class ReplaceCrashTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedRewriteLeavesOldOrNew();
};

void ReplaceCrashTest::killedRewriteLeavesOldOrNew()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Three files of 8 MiB: each streamed in blocks, and together in one or two groups.
    const QStringList names = {QStringLiteral("big1.txt"), QStringLiteral("big2.txt"),
                               QStringLiteral("big3.txt")};
    QByteArray oldContent;
    QByteArray newContent;
    for (int i = 0; oldContent.size() < 8 * 1024 * 1024; ++i) {
        const QByteArray number = QByteArray::number(i);
        oldContent += "line " + number + " with an Old word in it\r\n";
        newContent += "line " + number + " with an new word in it\r\n";
    }
    const QStringList arguments =
        QStringList{dir.path(), QStringLiteral("old"), QStringLiteral("new")} + names;
    auto writeOld = [&]() {
        for (const QString &name : names)
            if (!writeFile(dir.filePath(name), oldContent))
                return false;
        return true;
    };

    auto runChild = [&](qint64 killAfterUs) {
        QProcess child;
        child.start(QStringLiteral(REWRITE_CHILD), arguments);
        if (!child.waitForStarted())
            return false;
        if (killAfterUs >= 0) {
            QThread::usleep(static_cast<unsigned long>(killAfterUs));
            child.kill(); // SIGKILL
        }
        child.waitForFinished(-1);
        return true;
    };

    // One whole run gives the time span in which to kill.
    QVERIFY(writeOld());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(runChild(-1));
    const qint64 spanUs = timer.nsecsElapsed() / 1000;
    for (const QString &name : names)
        QVERIFY(readFile(dir.filePath(name)) == newContent);
    // A finished run leaves no temporary file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), names);

    int sawOld = 0;
    int sawNew = 0;
    QRandomGenerator random(20261215);
    QElapsedTimer budget;
    budget.start();
    for (int round = 0; round < 60 && budget.elapsed() < 40000; ++round) {
        QVERIFY(writeOld());
        QVERIFY(runChild(qint64(random.bounded(double(spanUs) * 1.1))));
        for (const QString &name : names) {
            const QByteArray now = readFile(dir.filePath(name));
            if (now == oldContent)
                ++sawOld;
            else if (now == newContent)
                ++sawNew;
            else
                QFAIL(qPrintable(QStringLiteral("round %1: %2 torn, %3 bytes")
                                     .arg(round)
                                     .arg(name)
                                     .arg(now.size())));
        }
        // A killed run leaves its temporary files behind, hidden and recognisable; they are
        // cleared for the next round.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
            if (names.contains(name))
                continue;
            QVERIFY2(name.startsWith(u'.') && name.contains(QStringLiteral(".zembrit-")),
                     qPrintable(name));
            QFile::remove(dir.filePath(name));
        }
    }
    qInfo("files of killed runs: %d left old, %d new", sawOld, sawNew);
    QVERIFY(sawOld + sawNew >= 30);
}

QTEST_GUILESS_MAIN(ReplaceCrashTest)
#include "tst_replacecrash.moc"
