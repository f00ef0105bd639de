// A rewrite killed at any moment leaves the old file or the new one, never a torn one.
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
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    QByteArray oldContent;
    QByteArray newContent;
    for (int i = 0; oldContent.size() < 24 * 1024 * 1024; ++i) {
        const QByteArray number = QByteArray::number(i);
        oldContent += "line " + number + " with an Old word in it\r\n";
        newContent += "line " + number + " with an new word in it\r\n";
    }
    const QStringList arguments = {dir.path(), QStringLiteral("big.txt"), QStringLiteral("old"),
                                   QStringLiteral("new")};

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
    QVERIFY(writeFile(path, oldContent));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(runChild(-1));
    const qint64 spanUs = timer.nsecsElapsed() / 1000;
    QVERIFY(readFile(path) == newContent);

    int sawOld = 0;
    int sawNew = 0;
    QRandomGenerator random(20261215);
    QElapsedTimer budget;
    budget.start();
    for (int round = 0; round < 60 && budget.elapsed() < 40000; ++round) {
        QVERIFY(writeFile(path, oldContent));
        QVERIFY(runChild(qint64(random.bounded(double(spanUs) * 1.1))));
        const QByteArray now = readFile(path);
        if (now == oldContent)
            ++sawOld;
        else if (now == newContent)
            ++sawNew;
        else
            QFAIL(qPrintable(QStringLiteral("round %1: torn file of %2 bytes")
                                 .arg(round)
                                 .arg(now.size())));
        // A killed QSaveFile leaves its temporary file behind; clear it for the next round.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            if (name != QStringLiteral("big.txt"))
                QFile::remove(dir.filePath(name));
    }
    qInfo("killed runs: %d left the old file, %d the new one", sawOld, sawNew);
    QVERIFY(sawOld + sawNew >= 10);
}

QTEST_GUILESS_MAIN(ReplaceCrashTest)
#include "tst_replacecrash.moc"
