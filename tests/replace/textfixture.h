#pragma once
// What the tests of a file's text share (tst_replaceencodings, tst_replacereading): the
// fixtures, whether the system reads GB18030, one file through a run of its own, and where two
// contents first differ.
#include "core/run/run.h"
#include "core/text/legacycodec.h"

#include "common/testfiles.h"

#include <QByteArray>
#include <QString>

namespace textfixture
{

using namespace zembrit;

// The fixtures are made with iconv by fixtures/make.sh, which holds their text.
inline QByteArray fixture(const char *name)
{
    return testfiles::readBytes(QStringLiteral(FIXTURES "/") + QLatin1String(name));
}

// Whether the system has a converter for GB18030's four-byte characters. Without one (wine has no
// code page 54936) the system code page, GBK, reads Chinese files, and it holds none of them.
inline bool systemReadsGb18030()
{
    return LegacyConverter::create("GB18030") != nullptr;
}

// One file through a run of its own.
inline FileOutcome runOne(const QString &directory, const QString &name, const QString &find,
                          const QString &replacement, bool backUp = true)
{
    FileOutcome outcome;
    runReplace({directory, {name}, find, replacement, backUp},
               whenFileDone([&](const QString &, const FileOutcome &done) { outcome = done; }));
    return outcome;
}

// Where two byte strings first differ, for a failure message on contents of megabytes.
inline QByteArray firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return "sizes " + QByteArray::number(actual.size()) + " and " +
           QByteArray::number(expected.size()) + ", first difference at " + QByteArray::number(at) +
           ": " + actual.mid(at, 16).toHex(' ') + " instead of " + expected.mid(at, 16).toHex(' ');
}

} // namespace textfixture
