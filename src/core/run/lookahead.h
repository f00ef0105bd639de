#pragma once
// The run's files looked at ahead of it, on the processors the run's own thread leaves idle:
// most files of a run hold no match, and finding that out (open, read, the UTF-8 check, the
// search) is most of a run's work. A file that stays as it is is settled there, unlocked, as
// nothing is written to it; any other file (one that would change, a link, a problem, a file
// of more than a block) is left to the run, which opens it afresh, locked; of a file that would
// change, it takes how the file reads where its bytes are still those.
#include "core/files/filesystem.h"
#include "core/report/outcome.h"
#include "core/run/rewrite.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zembrit
{

class Lookahead
{
public:
    // What a look found, under the identity the file was read with (another name of a file the
    // run has changed is the run's to say): the file's outcome where that settles it, or, where
    // it would change, how it reads. Neither: the name is the run's alone (a link, a file of
    // more than a block, a file that could not be looked at).
    struct Look {
        FileIdentity identity;
        std::optional<FileOutcome> settled;
        std::unique_ptr<ReadAhead> ahead;
    };

    // Starts looking at names in folder (which must outlive it), in order, at most a few hundred
    // names ahead of what next() has taken. threads 0: no look-ahead, next() always empty.
    Lookahead(const Folder &folder, const QStringList &names, const QString &findText,
              const QString &replacementText, int threads);
    ~Lookahead(); // stops the looking and waits for it
    Lookahead(const Lookahead &) = delete;
    Lookahead &operator=(const Lookahead &) = delete;

    // The threads a run uses to look ahead on this machine: one a processor, the run's own
    // thread left out where there are few.
    static int threadsForThisMachine();

    // The look at the next name in order, waiting for it (none without look-ahead).
    Look next();

private:
    class Shared;
    std::unique_ptr<Shared> m_shared;
};

} // namespace zembrit
