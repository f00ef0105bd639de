// Rewrites one file and exits; the crash test kills it somewhere on the way.
#include "replace/rewrite.h"

#include <QString>

int main(int argc, char *argv[])
{
    if (argc != 5)
        return 2;
    const zembrit::FileOutcome outcome = zembrit::rewriteFile(
        QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
        QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), false);
    return outcome.kind == zembrit::FileOutcome::Changed ? 0 : 1;
}
