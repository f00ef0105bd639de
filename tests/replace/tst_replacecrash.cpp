// A run killed at any moment leaves each file old or new, never a torn one, and bak/<name> its
// earlier copy or the file's old content in full, never a torn or missing one; the next run
// there finishes the work and leaves no temporary file. The run is a child process, killed
// at random moments and, to be sure of the narrow ones, at each step of a file's way.
#include "core/files/testhooks.h"

#include "common/childrun.h"
#include "common/testfiles.h"
#include "common/testsystem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using testfiles::readBytes;
using testfiles::temporaryFiles;
using testfiles::writeBytes;
using zembrit::Hook;

namespace
{

enum class Backup { Off, Linked, Copied };

// A folder of targets with earlier copies in bak, put back before each round.
class Targets
{
public:
    Targets(const QString &folder, int count, qsizetype size, Backup backup)
        : m_folder(folder), m_backup(backup)
    {
        for (int i = 1; i <= count; ++i)
            m_names << QStringLiteral("file%1.txt").arg(i);
        for (int i = 0; m_old.size() < size; ++i) {
            const QByteArray number = QByteArray::number(i);
            m_old += "line " + number + " with an Old word in it\r\n";
            m_new += "line " + number + " with an new word in it\r\n";
        }
    }

    const QStringList &names() const { return m_names; }
    QString path(const QString &name) const { return m_folder + u'/' + name; }
    QString backupPath(const QString &name) const { return m_folder + "/bak/" + name; }
    QByteArray earlier(const QString &name) const { return "earlier copy of " + name.toLatin1(); }
    const QByteArray &oldContent() const { return m_old; }
    const QByteArray &newContent() const { return m_new; }

    zembrit::RunRequest request() const
    {
        return {m_folder, m_names, QStringLiteral("old"), QStringLiteral("new"),
                m_backup != Backup::Off};
    }

    // Every name made anew, so that no link of a round before joins two of them.
    bool reset() const
    {
        QDir().mkpath(m_folder + QStringLiteral("/bak"));
        for (const QString &name : m_names) {
            QFile::remove(path(name));
            QFile::remove(path(name + QStringLiteral(".other")));
            QFile::remove(backupPath(name));
            if (!writeBytes(path(name), m_old) || !writeBytes(backupPath(name), earlier(name)))
                return false;
            if (m_backup == Backup::Copied &&
                !testsystem::hardLink(path(name), path(name + QStringLiteral(".other"))))
                return false;
        }
        return true;
    }

    // Whether each target is old or new in full and its back-up the earlier copy or the old
    // content in full (the old content once the target is new); changed names the files the
    // run reported done. Says what is wrong, or nothing.
    QString checkAfterKill(const QStringList &changed, bool &sawOld, bool &sawNew) const
    {
        for (const QString &name : m_names) {
            const QByteArray now = readBytes(path(name));
            const bool isNew = now == m_new;
            if (!isNew && now != m_old)
                return name + QStringLiteral(" torn, %1 bytes").arg(now.size());
            if (changed.contains(name) && !isNew)
                return name + QStringLiteral(" reported changed, but old");
            (isNew ? sawNew : sawOld) = true;
            const QByteArray saved = readBytes(backupPath(name));
            if (m_backup == Backup::Off ? saved != earlier(name)
                                        : !(saved == m_old || (!isNew && saved == earlier(name))))
                return QStringLiteral("bak/%1 holds %2 bytes, the target is %3")
                    .arg(name)
                    .arg(saved.size())
                    .arg(isNew ? "new" : "old");
        }
        // Whatever else is here is a temporary file of ours, or the record of the run.
        for (const QString &folder : {m_folder, m_folder + QStringLiteral("/bak")}) {
            const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                               QDir::System | QDir::NoDotAndDotDot);
            for (const QString &entry : entries)
                if (!m_names.contains(entry) && !entry.endsWith(QStringLiteral(".other")) &&
                    entry != QStringLiteral("bak") &&
                    entry != QStringLiteral(".zembrit-last-run") &&
                    !temporaryFiles(folder).contains(entry))
                    return QStringLiteral("stray %1 in %2").arg(entry, folder);
        }
        return QString();
    }

    // After a full run: every target new, its back-up the old content, nothing of ours left.
    QString checkFinished() const
    {
        for (const QString &name : m_names) {
            if (const QByteArray now = readBytes(path(name)); now != m_new)
                return name + QStringLiteral(" not new: ") + describe(now);
            const QByteArray saved = readBytes(backupPath(name));
            if (saved != (m_backup == Backup::Off ? earlier(name) : m_old))
                return QStringLiteral("bak/%1 holds %2 bytes").arg(name).arg(saved.size());
        }
        const QStringList left =
            temporaryFiles(m_folder) + temporaryFiles(m_folder + QStringLiteral("/bak"));
        if (!left.isEmpty())
            return QStringLiteral("left: ") + left.join(u' ');
        return QString();
    }

private:
    QString describe(const QByteArray &content) const
    {
        return content == m_old ? QStringLiteral("old")
                                : QStringLiteral("%1 bytes: %2")
                                      .arg(content.size())
                                      .arg(QString::fromLatin1(content.left(40)));
    }

    QString m_folder;
    Backup m_backup;
    QStringList m_names;
    QByteArray m_old;
    QByteArray m_new;
};

QString backupName(Backup backup)
{
    return backup == Backup::Off      ? QStringLiteral("no back-up")
           : backup == Backup::Linked ? QStringLiteral("back-up linked")
                                      : QStringLiteral("back-up copied");
}

} // namespace

Q_DECLARE_METATYPE(Backup)
Q_DECLARE_METATYPE(Hook)

class ReplaceCrashTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedAtRandomMoments_data();
    void killedAtRandomMoments();
    void killedAtEachStep_data();
    void killedAtEachStep();
    void undoKilledPartWay_data();
    void undoKilledPartWay();
    void killedRunIsUndone_data();
    void killedRunIsUndone();
};

void ReplaceCrashTest::killedAtRandomMoments_data()
{
    QTest::addColumn<Backup>("backup");
    for (Backup backup : {Backup::Off, Backup::Linked, Backup::Copied})
        QTest::newRow(qPrintable(backupName(backup))) << backup;
}

void ReplaceCrashTest::killedAtRandomMoments()
{
    QFETCH(Backup, backup);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Three files of 8 MiB: each streamed in blocks, and together in one or two groups.
    const Targets targets(dir.path(), 3, 8 * 1024 * 1024, backup);

    // Whole runs give the span in which to kill: the shortest, so that most kills land inside.
    qint64 spanUs = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 2; ++i) {
        QVERIFY(targets.reset());
        QElapsedTimer timer;
        timer.start();
        const childrun::Run run = childrun::run(targets.request());
        spanUs = std::min(spanUs, timer.nsecsElapsed() / 1000);
        QVERIFY2(run.listed().isEmpty(), qPrintable(childrun::describe(run.listed())));
        QCOMPARE(run.changedNames(), targets.names());
        const QString finished = targets.checkFinished();
        QVERIFY2(finished.isEmpty(), qPrintable(finished));
    }

    int rounds = 0;
    int killed = 0;
    bool sawOld = false;
    bool sawNew = false;
    QRandomGenerator random(20261215);
    QElapsedTimer budget;
    budget.start();
    for (; rounds < 30 && budget.elapsed() < 40000; ++rounds) {
        QVERIFY(targets.reset());
        QElapsedTimer timer;
        timer.start();
        childrun::Options kill;
        kill.killAfterUs = qint64(random.bounded(double(spanUs) * 1.1));
        const childrun::Run run = childrun::run(targets.request(), kill);
        killed += run.killed;
        if (!run.killed) // it ended first: runs have become faster than measured
            spanUs = std::min(spanUs, timer.nsecsElapsed() / 1000);
        const QString wrong = targets.checkAfterKill(run.changedNames(), sawOld, sawNew);
        QVERIFY2(wrong.isEmpty(),
                 qPrintable(QStringLiteral("round %1: %2").arg(rounds).arg(wrong)));
        // The next run there finishes the work and sweeps what the killed one left.
        const childrun::Run next = childrun::run(targets.request());
        QVERIFY2(next.finished, qPrintable(QStringLiteral("round %1, next run: %2, %3 files")
                                               .arg(rounds)
                                               .arg(next.ending)
                                               .arg(next.files.size())));
        QVERIFY2(next.listed().isEmpty(), qPrintable(childrun::describe(next.listed())));
        const QString finished = targets.checkFinished();
        QVERIFY2(finished.isEmpty(),
                 qPrintable(QStringLiteral("round %1, next run (changed: %2): %3")
                                .arg(rounds)
                                .arg(next.changedNames().join(u' '), finished)));
    }
    qInfo("%d rounds, %d killed inside the run; files seen old: %s, new: %s", rounds, killed,
          sawOld ? "yes" : "no", sawNew ? "yes" : "no");
    // Kills drawn over the span of a whole run must mostly land inside one (a slower machine
    // only makes more of them do so); if they did not, the rounds above checked finished runs.
    QVERIFY2(killed * 3 >= rounds, qPrintable(QStringLiteral("%1 of %2").arg(killed).arg(rounds)));
}

// Killed by itself at each step of a file's way, the first file or the last one: the files
// before it in the run are old or new (new once the commit renames it), it is old with its
// back-up the earlier copy (the old content once that is renamed into place), the rest old.
void ReplaceCrashTest::killedAtEachStep_data()
{
    QTest::addColumn<Hook>("point");
    QTest::addColumn<int>("file");
    QTest::addColumn<Backup>("backup");
    const std::pair<Hook, const char *> points[] = {
        {Hook::FileRead, "after the read"},
        {Hook::FilePending, "while pending"},
        {Hook::BeforeRename, "before the rename"},
        {Hook::BackupInPlace, "after the back-up's rename"}};
    for (const auto &[point, pointName] : points)
        for (int file : {1, 3})
            for (Backup backup : {Backup::Off, Backup::Linked, Backup::Copied}) {
                if (point == Hook::BackupInPlace && backup == Backup::Off)
                    continue; // never reached
                QTest::addRow("%s, file %d, %s", pointName, file, qPrintable(backupName(backup)))
                    << point << file << backup;
            }
}

void ReplaceCrashTest::killedAtEachStep()
{
    QFETCH(Hook, point);
    QFETCH(int, file);
    QFETCH(Backup, backup);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Targets targets(dir.path(), 3, 64 * 1024, backup);
    QVERIFY(targets.reset());
    childrun::Options kill;
    kill.killAt = point;
    kill.killAtName = QStringLiteral("file%1.txt").arg(file);
    const childrun::Run run = childrun::run(targets.request(), kill);
    QVERIFY2(run.killed, "the run did not reach the point");

    bool sawOld = false;
    bool sawNew = false;
    const QString wrong = targets.checkAfterKill(run.changedNames(), sawOld, sawNew);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    const bool committing = point == Hook::BeforeRename || point == Hook::BackupInPlace;
    for (int i = 1; i <= 3; ++i) {
        const QString other = QStringLiteral("file%1.txt").arg(i);
        const QByteArray now = readBytes(targets.path(other));
        if (i < file && committing)
            QCOMPARE(now, targets.newContent()); // renamed before this file in the commit
        if (i == file)
            QVERIFY(now == targets.oldContent());
        if (i >= file && backup != Backup::Off)
            QCOMPARE(readBytes(targets.backupPath(other)), i == file && point == Hook::BackupInPlace
                                                               ? targets.oldContent()
                                                               : targets.earlier(other));
        if (i > file)
            QVERIFY(now == targets.oldContent());
    }

    const childrun::Run next = childrun::run(targets.request());
    QVERIFY2(next.finished, qPrintable(next.ending));
    QVERIFY2(next.listed().isEmpty(), qPrintable(childrun::describe(next.listed())));
    const QString finished = targets.checkFinished();
    QVERIFY2(finished.isEmpty(), qPrintable(finished));
}

// An undo killed by itself on a file's way: each file is the run's new content or the old one
// put back, never torn, and the back-ups stay as they were; the next undo finishes the job,
// passing over the files put back already, and only then says the run was undone.
void ReplaceCrashTest::undoKilledPartWay_data()
{
    QTest::addColumn<Hook>("point");
    QTest::addColumn<int>("file");
    QTest::addRow("syncing, file 1") << Hook::Syncing << 1;
    QTest::addRow("before the rename, file 2") << Hook::BeforeRename << 2;
    QTest::addRow("before the rename, file 3") << Hook::BeforeRename << 3;
}

void ReplaceCrashTest::undoKilledPartWay()
{
    QFETCH(Hook, point);
    QFETCH(int, file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Targets targets(dir.path(), 3, 1024 * 1024, Backup::Linked);
    QVERIFY(targets.reset());
    const childrun::Run run = childrun::run(targets.request());
    QCOMPARE(run.changedNames(), targets.names());
    const QString record = dir.filePath(QStringLiteral("bak/.zembrit-last-run"));
    const auto undone = [&] {
        // The record's first line says what the run was.
        return QJsonDocument::fromJson(readBytes(record).split('\n').constFirst())
            .object()
            .value(QStringLiteral("undone"))
            .toBool();
    };
    QVERIFY(!undone());

    childrun::Options undo;
    undo.undo = true;
    childrun::Options kill = undo;
    kill.killAt = point;
    kill.killAtName = QStringLiteral("file%1.txt").arg(file);
    const childrun::Run killed = childrun::run(targets.request(), kill);
    QVERIFY2(killed.killed, qPrintable(killed.ending));
    QStringList stillNew;
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("file%1.txt").arg(i);
        const QByteArray now = readBytes(targets.path(name));
        QVERIFY2(now == targets.oldContent() || now == targets.newContent(), qPrintable(name));
        // Put back where reported, and from the killed file on still the run's.
        if (killed.changedNames().contains(name))
            QVERIFY2(now == targets.oldContent(), qPrintable(name));
        if (i >= file)
            QVERIFY2(now == targets.newContent(), qPrintable(name));
        if (now == targets.newContent())
            stillNew.append(name);
        QCOMPARE(readBytes(targets.backupPath(name)), targets.oldContent());
    }
    QVERIFY(!undone());

    // The files still new are put back; those put back already are passed over, unlisted.
    const childrun::Run next = childrun::run(targets.request(), undo);
    QVERIFY2(next.finished, qPrintable(next.ending));
    QVERIFY2(next.listed().isEmpty(), qPrintable(childrun::describe(next.listed())));
    QCOMPARE(next.changedNames(), stillNew);
    for (const QString &name : targets.names()) {
        QCOMPARE(readBytes(targets.path(name)), targets.oldContent());
        QCOMPARE(readBytes(targets.backupPath(name)), targets.oldContent());
    }
    QCOMPARE(temporaryFiles(dir.path()), QStringList());
    QCOMPARE(temporaryFiles(dir.filePath(QStringLiteral("bak"))), QStringList());
    QVERIFY(undone());
}

// A run killed part way has already listed every file of its commit in its record: the undo
// puts back those it renamed and passes over those still old.
void ReplaceCrashTest::killedRunIsUndone_data()
{
    QTest::addColumn<Hook>("point");
    QTest::addColumn<int>("file");
    QTest::addRow("syncing, file 1") << Hook::Syncing << 1;
    QTest::addRow("before the rename, file 2") << Hook::BeforeRename << 2;
    QTest::addRow("after the back-up's rename, file 3") << Hook::BackupInPlace << 3;
}

void ReplaceCrashTest::killedRunIsUndone()
{
    QFETCH(Hook, point);
    QFETCH(int, file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Targets targets(dir.path(), 3, 64 * 1024, Backup::Linked);
    QVERIFY(targets.reset());
    childrun::Options kill;
    kill.killAt = point;
    kill.killAtName = QStringLiteral("file%1.txt").arg(file);
    const childrun::Run run = childrun::run(targets.request(), kill);
    QVERIFY2(run.killed, qPrintable(run.ending));
    QStringList renamed;
    for (const QString &name : targets.names())
        if (readBytes(targets.path(name)) == targets.newContent())
            renamed.append(name);
    QCOMPARE(renamed.size(), point == Hook::Syncing ? 0 : file - 1);

    childrun::Options undo;
    undo.undo = true;
    const childrun::Run undone = childrun::run(targets.request(), undo);
    QVERIFY2(undone.finished, qPrintable(undone.ending));
    QVERIFY2(undone.listed().isEmpty(), qPrintable(childrun::describe(undone.listed())));
    QCOMPARE(undone.changedNames(), renamed);
    for (const QString &name : targets.names())
        QCOMPARE(readBytes(targets.path(name)), targets.oldContent());
}

QTEST_GUILESS_MAIN(ReplaceCrashTest)
#include "tst_replacecrash.moc"
