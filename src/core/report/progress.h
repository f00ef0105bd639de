#pragma once
// How far a run has got: one value for every report a run makes while it works.
#include "core/report/outcome.h"

#include <QString>

#include <functional>

namespace zembrit
{

struct RunProgress {
    enum class Phase {
        Deciding,   // a file is read to find how its bytes are text (done of total bytes)
        Writing,    // a changed file's new content is written (done of total bytes)
        Committing, // a group of new contents is made durable; no file is named
        Waiting,    // another run of this program holds the file named; the run waits for it
        Done,       // a file is finished; outcome says how
    };
    Phase phase = Phase::Done;
    QString name;
    qint64 done = 0;
    qint64 total = 0;
    FileOutcome outcome;
};

// Called by work done rather than by time: once per file done, every block of a file bigger
// than one, and as each sync of a commit comes back. A window lets its pending events run here.
using ProgressSink = std::function<void(const RunProgress &progress)>;

// A sink that hears only of the files done.
inline ProgressSink whenFileDone(std::function<void(const QString &name, const FileOutcome &)> done)
{
    return [done = std::move(done)](const RunProgress &progress) {
        if (progress.phase == RunProgress::Phase::Done)
            done(progress.name, progress.outcome);
    };
}

} // namespace zembrit
