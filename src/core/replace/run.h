#pragma once
// A run: every name of the target list in turn, rewritten in the current directory.
#include "core/replace/outcome.h"
#include "core/replace/runtexts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace zembrit {

struct RunRequest {
    QString directory;
    QStringList names;
    QString findText;        // as typed; spaces at both ends are dropped
    QString replacementText; // as typed; spaces at both ends are dropped
    bool backUp = true;
};

struct RunResult {
    int changedCount = 0;       // files actually rewritten
    QList<FileProblem> problems; // files skipped or failed, in run order
    bool stopped = false;        // the stop flag ended the run early
};

// Called for each file, in the run's order, once it is done: a changed file once its new
// content is durable and in place. Changed files are committed in groups (a few dozen files, or
// at most about a tenth of a second), so the calls come at least that often.
using RunProgress = std::function<void(const QString &name, const FileOutcome &outcome)>;

// Goes on after a failed file. stopRequested (may be null) is looked at before each file, so
// a request made during the progress callback ends the run after the files already reported;
// a group still pending is committed first.
RunResult runReplace(const RunRequest &request, const RunProgress &progress = {},
                     const bool *stopRequested = nullptr);

} // namespace zembrit
