// Rewrites files through a run and exits; the crash test kills it somewhere on the way.
// Arguments: directory, find text, replacement text, then the names.
#include "core/replace/run.h"

#include <QString>

int main(int argc, char *argv[])
{
    if (argc < 5)
        return 2;
    zembrit::RunRequest request;
    request.directory = QString::fromLocal8Bit(argv[1]);
    request.findText = QString::fromLocal8Bit(argv[2]);
    request.replacementText = QString::fromLocal8Bit(argv[3]);
    request.backUp = false;
    for (int i = 4; i < argc; ++i)
        request.names.append(QString::fromLocal8Bit(argv[i]));
    const zembrit::RunResult result = zembrit::runReplace(request);
    return result.changedCount == request.names.size() ? 0 : 1;
}
