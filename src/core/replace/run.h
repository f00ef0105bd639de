#pragma once
// A run: every name of the target list in turn, rewritten in the current directory.
#include "core/replace/outcome.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace zembrit
{

struct RunRequest {
    QString directory;
    QStringList names;
    QString findText;        // as typed; spaces at both ends are dropped
    QString replacementText; // as typed; spaces at both ends are dropped
    bool backUp = true;
};

struct FileProblem {
    QString name;
    FileOutcome outcome;
};

struct RunResult {
    int changedCount = 0; // files actually rewritten
    // Files skipped or failed, in run order, and changed files with a word on their back-up
    // (kind Changed, a problem set).
    QList<FileProblem> problems;
    bool stopped = false; // the stop flag ended the run early
};

// Called for each file, in the run's order, once it is done: a changed file once its new
// content is durable and in place.
using RunProgress = std::function<void(const QString &name, const FileOutcome &outcome)>;

// Called while work goes on, by work done rather than by time: every few MiB read or written
// inside a file (name, bytes done so far, the file's size), and between the syncs of a commit
// (an empty name). A window lets its pending events run here.
using RunWorking = std::function<void(const QString &name, qint64 done, qint64 total)>;

// Goes on after a failed file. stopRequested (may be null) is looked at before each file and
// inside long files: a stop inside a file drops its unfinished new content, and the file is
// reported as stopped and left as it was; files already done and waiting for their commit are
// committed first.
RunResult runReplace(const RunRequest &request, const RunProgress &progress = {},
                     const bool *stopRequested = nullptr, const RunWorking &working = {});

} // namespace zembrit
