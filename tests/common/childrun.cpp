/*
 * Starts the child program, passes it a request as command line arguments and turns the
 * tab-separated lines it prints, and the way it ended, into a Run. The free function run does this
 * in one call, polling the child so that it can kill it over a time or memory limit. Background
 * splits the work: start comes first, waitUntilWaiting may follow, and finish collects the result.
 * Both ways share the helpers that build arguments and read results.
 */
#include "common/childrun.h"

#include "common/testsystem.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace childrun
{

using zembrit::FileOutcome;

int Run::changedCount() const
{
    return int(changedNames().size());
}

QStringList Run::changedNames() const
{
    QStringList names;
    for (const FileLine &line : files)
        if (line.outcome.kind == FileOutcome::Changed)
            names << line.name;
    return names;
}

QList<zembrit::ListedFile> Run::listed() const
{
    QList<zembrit::ListedFile> listed;
    for (const FileLine &line : files)
        if (line.outcome.isListed())
            listed.append({line.name, line.outcome});
    return listed;
}

namespace
{

// The child takes options until the first argument without a leading "--", so they go before the
// directory. It exits with 2 when fewer than three arguments follow them, so an undo passes the
// texts too.
QStringList argumentsFor(const zembrit::RunRequest &request, const Options &options)
{
    QStringList arguments;
    if (request.backUp)
        arguments << QStringLiteral("--backup");
    if (!options.asUser.isEmpty())
        arguments << QStringLiteral("--as-user") << options.asUser;
    if (options.undo)
        arguments << QStringLiteral("--undo");
    if (options.killAt)
        arguments << QStringLiteral("--kill-at") << QString::number(int(*options.killAt))
                  << options.killAtName;
    arguments << request.directory << request.findText << request.replacementText << request.names;
    return arguments;
}

// A line of neither form is passed over, such as the "waiting" line or the empty piece split
// leaves after the last line end.
void readLines(const QByteArray &output, Run &run)
{
    for (QByteArray line : output.split('\n')) {
        if (line.endsWith('\r')) // a line end in Windows' text mode
            line.chop(1);
        // Empty fields are kept, so an empty system reason still leaves the name at field 7. A
        // name holding one tab gives nine fields, and the last two are joined again below.
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2 && fields[0] == "peak") {
            run.maxRssKiB = fields[1].toLongLong();
        } else if (fields.size() >= 8 && fields[0] == "file") {
            FileOutcome outcome;
            outcome.kind = FileOutcome::Kind(fields[1].toInt());
            outcome.problem = FileOutcome::Problem(fields[2].toInt());
            outcome.note = FileOutcome::Note(fields[3].toInt());
            outcome.node = FileOutcome::Node(fields[4].toInt());
            outcome.systemError = fields[5].toInt();
            outcome.systemReason = QString::fromLocal8Bit(fields[6]);
            // The name is the rest of the line, whatever it holds.
            const QByteArray name = fields.mid(7).join('\t');
            run.files.append({QString::fromLocal8Bit(name), outcome});
        }
    }
}

void readEnding(const QProcess &child, Run &run)
{
    run.killed = child.exitStatus() == QProcess::CrashExit;
    run.exitCode = run.killed ? -1 : child.exitCode();
    run.finished = !run.killed && run.exitCode == 0;
    run.ending =
        run.killed
            ? QStringLiteral("killed or crashed (status %1)").arg(uint(child.exitCode()), 0, 16)
            : QStringLiteral("exit %1").arg(run.exitCode);
}

} // namespace

Run run(const zembrit::RunRequest &request, const Options &options)
{
    const QStringList arguments = argumentsFor(request, options);
    Run run;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(REPLACE_CHILD), arguments);
    if (!child.waitForStarted()) {
        run.ending = QStringLiteral("not started: ") + child.errorString();
        return run;
    }
    if (options.killAfterUs >= 0) {
        QThread::usleep(static_cast<unsigned long>(options.killAfterUs));
        child.kill();
    }
    QElapsedTimer waited;
    waited.start();
    // A round waits up to 200 ms, which sets how often the limits are checked: with timeoutMs 1000
    // the kill comes after about 1000 to 1200 ms.
    while (child.state() != QProcess::NotRunning && !child.waitForFinished(200)) {
        const qint64 peak =
            options.limitKiB > 0 ? testsystem::peakResidentKiB(child.processId()) : -1;
        // Without a limit this compares -1 with -1, and a size that cannot be read is -1 too, so
        // neither counts as too big.
        const bool tooBig = peak > options.limitKiB;
        if (tooBig || (options.timeoutMs >= 0 && waited.hasExpired(options.timeoutMs))) {
            if (tooBig)
                run.maxRssKiB = peak;
            child.kill();
            child.waitForFinished();
            break;
        }
    }
    readEnding(child, run);
    readLines(child.readAllStandardOutput(), run);
    return run;
}

// Output once read is gone from the process, so what waitUntilWaiting takes is kept here for
// finish to parse.
struct Background::Child {
    QProcess process;
    QByteArray output;
};

Background::Background() = default;

Background::~Background()
{
    if (m_child && m_child->process.state() != QProcess::NotRunning) {
        m_child->process.kill();
        m_child->process.waitForFinished();
    }
}

bool Background::start(const zembrit::RunRequest &request)
{
    m_child = std::make_unique<Child>();
    m_child->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_child->process.start(QStringLiteral(REPLACE_CHILD), argumentsFor(request, {}));
    return m_child->process.waitForStarted();
}

// Needs a start before it. The search covers all output so far, so a line arriving in two pieces
// is still found; false means the time ran out or the child ended first.
bool Background::waitUntilWaiting(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!m_child->output.contains("waiting\t")) {
        if (waited.hasExpired(timeoutMs) || m_child->process.state() == QProcess::NotRunning)
            return false;
        m_child->process.waitForReadyRead(50);
        m_child->output += m_child->process.readAllStandardOutput();
    }
    return true;
}

// Waits without a time limit, then parses the kept output together with the rest.
Run Background::finish()
{
    Run run;
    m_child->process.waitForFinished(-1);
    m_child->output += m_child->process.readAllStandardOutput();
    readEnding(m_child->process, run);
    readLines(m_child->output, run);
    return run;
}

QString describe(const QList<zembrit::ListedFile> &listed)
{
    QStringList parts;
    for (const zembrit::ListedFile &file : listed)
        parts << QStringLiteral("%1: problem %2 note %3 errno %4 %5")
                     .arg(file.name)
                     .arg(int(file.outcome.problem))
                     .arg(int(file.outcome.note))
                     .arg(file.outcome.systemError)
                     .arg(file.outcome.systemReason);
    return parts.join(QStringLiteral("; "));
}

} // namespace childrun
