#include "cli/commandline.h"

#include "cli/clitexts.h"
#include "cli/console.h"
#include "cli/filelist.h"
#include "cli/options.h"
#include "cli/undocommand.h"
#include "core/filter/filterlist.h"
#include "core/platform/directory.h"
#include "core/platform/fileops.h"
#include "core/platform/systemname.h"
#include "core/platform/textops.h"
#include "core/run/run.h"
#include "core/targets/targetlist.h"
#include "texts/filtertexts.h"
#include "texts/runtexts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSet>

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

namespace zembrit
{

namespace
{

constexpr int exitAllDone = 0;
constexpr int exitLeftAlone = 1;
constexpr int exitUsage = 2;

struct Settings {
    QString findText;
    QString replacementText;
    bool backUp = true;
    bool filter = false;
    bool dryRun = false;
    bool keepTimes = false;
    bool undo = false;
    QStringList paths;
};

// One run: the files named in one folder, each once, in the order given.
struct PlannedRun {
    QString directory; // absolute, for the run
    QString shownAs;   // as the first PATH in it gave it, for the lines written
    QStringList names;
    QSet<QString> taken; // the names above, for a name given twice (a folder holds thousands)
    // Names given again, each with its PATH as given (a.txt, then ./a.txt): one target, whose
    // second name is said as the run says a file reached by two names.
    QList<QPair<QString, QString>> again;
};

int usageError(const QString &what)
{
    writeError(usageErrorText(what));
    return exitUsage;
}

enum class PathKind { Missing, Folder, File };

// A folder, or a link to one, stands for its files; anything else there is a file, which the
// run reads or says why it does not (a dangling link, a pipe). Paths of any length.
PathKind pathKind(const QString &path)
{
    if (isFolder(path))
        return PathKind::Folder;
    return isEntry(path) ? PathKind::File : PathKind::Missing;
}

bool isSeparator(QChar c)
{
    return c == u'/' || c == QDir::separator();
}

// The text of an option, as the run takes it. A POSIX argument that is no valid UTF-8 holds the
// bytes it could not read (systemArguments): refused, as any guess would find the wrong text.
std::optional<QString> optionText(const QString &value)
{
    const QByteArray bytes = nameToSystem(value);
    QString text = QString::fromUtf8(bytes);
    if (!value.isEmpty() && (bytes.isEmpty() || text != value))
        return std::nullopt;
    return text;
}

// Reads the arguments; a usage error is written and its status given back.
std::optional<int> parse(const QStringList &arguments, Settings &settings)
{
    QCommandLineParser parser;
    std::vector<std::pair<OptionId, QCommandLineOption>> options;
    for (const OptionSpec &spec : commandLineOptions()) {
        options.emplace_back(spec.id,
                             QCommandLineOption(spec.names, QString(),
                                                spec.takesValue ? spec.valueName : QString()));
        parser.addOption(options.back().second);
    }
    const auto option = [&](OptionId id) -> const QCommandLineOption & {
        return std::find_if(options.begin(), options.end(),
                            [id](const auto &entry) { return entry.first == id; })
            ->second;
    };
    const auto isSet = [&](OptionId id) { return parser.isSet(option(id)); };
    const auto value = [&](OptionId id) { return parser.value(option(id)); };
    parser.addPositionalArgument(QStringLiteral("PATH"), QString());
    if (!parser.parse(arguments)) {
        if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
            const QString &name = unknown.first();
            return usageError(unknownOptionText(printableName(
                (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name)));
        }
        // The parser takes any next argument as an option's text: only the last can lack one.
        return usageError(missingValueText(printableName(arguments.last())));
    }
    if (isSet(OptionId::Help)) {
        writeOutput(commandLineHelp().chopped(1));
        return exitAllDone;
    }
    if (isSet(OptionId::Version)) {
        writeOutput(commandLineVersion());
        return exitAllDone;
    }
    if (isSet(OptionId::Undo)) {
        // The undo takes its folder alone: no other option has a meaning there.
        if (parser.positionalArguments().size() != 1 || parser.optionNames().size() != 1)
            return usageError(undoUsageText());
        settings.undo = true;
        settings.paths = parser.positionalArguments();
        const QString &folder = settings.paths.first();
        if (const PathKind kind = pathKind(folder); kind != PathKind::Folder) {
            const QString shown = printableName(shownName(folder));
            return usageError(kind == PathKind::Missing ? missingPathText(shown)
                                                        : undoNotFolderText(shown));
        }
        return std::nullopt;
    }
    // An option's text given twice would leave the user to guess which one counts.
    for (const OptionSpec &spec : commandLineOptions()) {
        if (spec.takesValue && parser.values(option(spec.id)).size() > 1)
            return usageError(repeatedOptionText(optionNames(spec)));
    }
    if (!isSet(OptionId::Find) || trimSpaces(value(OptionId::Find)).isEmpty())
        return usageError(noFindText());
    if (!isSet(OptionId::Replace))
        return usageError(noReplacementText());
    const std::optional<QString> findText = optionText(value(OptionId::Find));
    if (!findText)
        return usageError(notTextArgument(optionNames(commandLineOption(OptionId::Find))));
    const std::optional<QString> replacementText = optionText(value(OptionId::Replace));
    if (!replacementText)
        return usageError(notTextArgument(optionNames(commandLineOption(OptionId::Replace))));
    // As the window says it, before anything is touched.
    if (holdsLineEnd(*findText))
        return usageError(lineEndInFindText());
    if (holdsLineEnd(*replacementText))
        return usageError(lineEndInReplacementText());
    settings.findText = *findText;
    settings.replacementText = *replacementText;
    settings.backUp = !isSet(OptionId::NoBackup);
    settings.filter = isSet(OptionId::Filter);
    settings.dryRun = isSet(OptionId::DryRun);
    settings.keepTimes = isSet(OptionId::KeepTimes);
    settings.paths = parser.positionalArguments();
    if (isSet(OptionId::Null) && !isSet(OptionId::FilesFrom))
        return usageError(nulWithoutFileListText());
    if (isSet(OptionId::FilesFrom)) {
        QStringList listed;
        QString reason;
        if (!readFileList(value(OptionId::FilesFrom), isSet(OptionId::Null), listed, reason))
            return usageError(
                fileListErrorText(printableName(shownName(value(OptionId::FilesFrom))), reason));
        settings.paths += listed;
    }
    if (settings.paths.isEmpty())
        return usageError(noPathText());
    // Every missing PATH is named before any file is touched.
    bool missing = false;
    for (const QString &path : std::as_const(settings.paths)) {
        if (pathKind(path) == PathKind::Missing) {
            writeError(usageErrorText(missingPathText(printableName(shownName(path)))));
            missing = true;
        }
    }
    if (missing)
        return exitUsage;
    return std::nullopt;
}

// The runs the PATHs stand for, one per folder in the order the folders first come. A folder
// that cannot be listed, or a filter list file that cannot be read, is written as the window
// shows it; leftAlone is then set (a filter failure ends the plan: nothing runs).
QList<PlannedRun> plan(const Settings &settings, bool &leftAlone, bool &filterFailed)
{
    QList<PlannedRun> runs;
    const auto runFor = [&](const QString &directory, const QString &shownAs) -> PlannedRun & {
        // In the form the window hands the run its folder: absolute, the system's separators.
        const QString absolute = absoluteDirectoryPath(directory);
        for (PlannedRun &run : runs) {
            if (run.directory == absolute)
                return run;
        }
        runs.append({absolute, shownAs, {}, {}, {}});
        return runs.last();
    };
    const auto add = [](PlannedRun &run, const QString &name, const QString &given) {
        if (!run.taken.contains(name)) {
            run.taken.insert(name);
            run.names.append(name);
        } else {
            run.again.append({name, given});
        }
    };
    // The filter list file is read once, and only when a folder asks; a dry run makes none.
    FilterSession filter(settings.filter, programFilterFile(), settings.dryRun);
    for (const QString &path : settings.paths) {
        if (pathKind(path) == PathKind::Folder) {
            const DirectoryListing listing = listFiles(path);
            if (!listing.ok()) {
                writeError(folderErrorText(printableName(shownName(path)), listing.error));
                leftAlone = true;
                continue;
            }
            // As the "->>" button takes them.
            const TargetResult taken = targets::addAll(
                listing.names, {}, [&filter](const QString &name) { return filter.test(name); });
            if (taken.filterFailed) {
                writeError(filterFileErrorText(*filter.error()));
                leftAlone = true;
                filterFailed = true;
                return {};
            }
            PlannedRun &run = runFor(path, path);
            for (const QString &name : taken.targets.names)
                add(run, name, joinPath(path, name));
            continue;
        }
        // A file: its folder is the run's; the lines name it as it was given.
        qsizetype cut = path.size();
        while (cut > 0 && !isSeparator(path.at(cut - 1)))
            --cut;
        const QString name = path.mid(cut);
        QString folder = path.left(cut);
        while (folder.size() > 1 && isSeparator(folder.back()))
            folder.chop(1);
        add(runFor(folder.isEmpty() ? QStringLiteral(".") : folder, folder), name, path);
    }
    return runs;
}

// The runs of the PATHs, their lines and their count; changed counts the files changed so far.
int replaceAll(const Settings &settings, qint64 &changed)
{
    catchStopRequests();
    bool leftAlone = false;
    bool filterFailed = false;
    const QList<PlannedRun> runs = plan(settings, leftAlone, filterFailed);
    if (filterFailed)
        return exitLeftAlone;

    // The run looks at this flag; a stop request comes in between, and is copied in each time
    // the run calls back: after each file, and every few MiB inside a long one.
    bool stop = false;
    const auto look = [&stop] { stop = stop || stopRequestStatus() != 0; };
    bool cutShort = false; // a file or a run left undone: a stop that came after the last file
                           // changes nothing
    DoneFiles done;        // a file reached again through another folder's name is done once
    BackupFolders backupFolders; // one bak per folder: a second folder's is not used
    for (const PlannedRun &planned : runs) {
        look();
        if (stop) {
            cutShort = true;
            break;
        }
        // In the system's separators throughout (a Windows PATH given with '/' too).
        const auto given = [&](const QString &name) {
            return planned.shownAs.isEmpty()
                       ? name
                       : joinPath(QDir::toNativeSeparators(planned.shownAs), name);
        };
        const auto shown = [&](const QString &name) { return printableName(given(name)); };
        QSet<QString> changedHere; // for the names given again
        RunRequest request;
        request.directory = planned.directory;
        request.names = planned.names;
        request.findText = settings.findText;
        request.replacementText = settings.replacementText;
        request.backUp = settings.backUp;
        request.done = &done;
        request.backupFolders = &backupFolders;
        request.dryRun = settings.dryRun;
        request.keepTimes = settings.keepTimes;
        const RunResult result = runReplace(
            request,
            [&](const RunProgress &progress) {
                if (progress.phase == RunProgress::Phase::Done) {
                    const FileOutcome &outcome = progress.outcome;
                    if (outcome.kind == FileOutcome::Changed) {
                        ++changed;
                        if (!planned.again.isEmpty())
                            changedHere.insert(progress.name);
                        writeOutput(changedFileLine(shown(progress.name), outcome.replacements));
                    }
                    if (outcome.isListed()) {
                        FileOutcome written = outcome;
                        written.sameAs = printableName(outcome.sameAs);
                        writeError(listedFileLine(shown(progress.name), written));
                    }
                    leftAlone = leftAlone || outcome.isProblem();
                    cutShort = cutShort || outcome.problem == FileOutcome::Problem::Stopped;
                }
                look();
            },
            &stop);
        cutShort = cutShort || result.stopped;
        // A name given again by another spelling: done once, by its first, where that changed
        // it. The same spelling again is the same name, nothing to say.
        for (const auto &[name, again] : std::as_const(planned.again)) {
            const QString spelled = QDir::toNativeSeparators(again);
            if (spelled == given(name) || !changedHere.contains(name))
                continue;
            FileOutcome same = FileOutcome::skipped(FileOutcome::Problem::SameFile);
            same.sameAs = printableName(given(name));
            writeError(listedFileLine(printableName(spelled), same));
            leftAlone = true;
        }
        // Without its record a run could not be undone: nothing more is changed.
        if (result.recordFailed) {
            writeError(recordFailedText(result.recordReason));
            leftAlone = true;
            break;
        }
    }
    if (cutShort)
        writeError(commandLineStoppedText());
    writeOutput(finalMessageText(changed));
    if (settings.dryRun)
        writeError(dryRunDoneText());
    if (cutShort)
        return stopRequestStatus();
    return leftAlone ? exitLeftAlone : exitAllDone;
}

} // namespace

int commandLineMain(int argc, char *argv[])
{
    openConsole();
    QCoreApplication app(argc, argv);
    // The configuration folder (where an installed copy keeps its filter list file) is named
    // after the program, as the window has it.
    QCoreApplication::setApplicationName(QStringLiteral("zembrit"));

    Settings settings;
    if (const std::optional<int> status = parse(systemArguments(argc, argv), settings))
        return *status;
    qint64 changed = 0;
    try {
        if (settings.undo)
            return undoCommand(settings.paths.first());
        return replaceAll(settings, changed);
    } catch (const std::bad_alloc &) {
        // The run's memory is given back by now; a file part way through stays as it was.
        writeError(outOfMemoryText());
        if (!settings.undo)
            writeOutput(finalMessageText(changed));
        return exitLeftAlone;
    }
}

} // namespace zembrit
