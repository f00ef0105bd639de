#pragma once
// A run: every name of the target list in turn, rewritten in the current directory.
#include "core/report/outcome.h"
#include "core/report/progress.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace zembrit
{

// A file a run has changed, as read and as put in place: the folder and name it was done by,
// and its size and modification time then.
struct DoneFile {
    QString directory;
    QString name;
    qint64 size = 0;
    qint64 modified = 0;
};
// The files runs have changed, by identity (volume and id): a second name of one (a link, a hard
// link, its folder named twice) is not replaced again. An id whose size or time differ is taken
// for another file (the system gives a freed id to new files). One run keeps its own; the runs
// of one command share theirs.
using DoneFiles = QHash<QPair<quint64, quint64>, DoneFile>;

// The bak folders of a command's runs, by identity (volume and id), with the folder each one
// serves: two folders whose bak is one folder (links) would overwrite each other's back-ups and
// record.
using BackupFolders = QHash<QPair<quint64, quint64>, QString>;

struct RunRequest {
    QString directory;
    QStringList names;
    QString findText;        // as typed; spaces at both ends are dropped
    QString replacementText; // as typed; spaces at both ends are dropped
    bool backUp = true;
    DoneFiles *done = nullptr; // shared with earlier runs; null: the run's own
    // Shared with earlier runs of the command; a run whose bak is an earlier run's changes no
    // file that needs a back-up (each is listed), and keeps no record.
    BackupFolders *backupFolders = nullptr;
    // The whole run's reading and deciding, reported as the run would report it, and nothing
    // written: no file, no bak, no temporary file.
    bool dryRun = false;
    // A changed file keeps its modification time.
    bool keepTimes = false;
};

// A file listed after the count (FileOutcome::isListed).
struct ListedFile {
    QString name;
    FileOutcome outcome;
};

struct RunResult {
    int changedCount = 0; // files actually rewritten
    // In run order: the files left alone or failed, and the changed files with a note.
    QList<ListedFile> listed;
    bool stopped = false; // the stop flag ended the run early
    // The undo record could not be written: the files of that commit were not replaced, and
    // the run went no further (recordReason: the system's words).
    bool recordFailed = false;
    QString recordReason;
};

// Goes on after a failed file. A run that changes files keeps their record in bak
// (runrecord.h), for an undo. progress (may be empty) hears of each file once it is done, in
// the run's order (a changed file once its new content is durable and in place), and of the
// work inside long files and commits meanwhile. stopRequested (may be null) is looked at before
// each file and inside long files: a stop inside a file drops its unfinished new content, and
// the file is reported as stopped and left as it was; files already done and waiting for their
// commit are committed first.
RunResult runReplace(const RunRequest &request, const ProgressSink &progress = {},
                     const bool *stopRequested = nullptr);

} // namespace zembrit
