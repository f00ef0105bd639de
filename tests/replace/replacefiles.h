#pragma once
// Helpers of the replace tests: the run's temporary files, and the names some tests still use
// for the shared file helpers (common/testfiles.h), which new tests use directly.
#include "common/testfiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

namespace replacetest
{

using testfiles::bytes;
using testfiles::inode;

inline bool writeFile(const QString &path, const QByteArray &content)
{
    testfiles::writeBytes(path, content);
    return !QTest::currentTestFailed();
}

inline QByteArray readFile(const QString &path)
{
    return testfiles::readBytes(path);
}

// The temporary files of a run in folder (".<name>.zembrit-XXXXXX"), whatever their kind.
inline QStringList temporaryFiles(const QString &folder)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.zembrit-[A-Za-z0-9]{6}$"));
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(pattern);
}

} // namespace replacetest
