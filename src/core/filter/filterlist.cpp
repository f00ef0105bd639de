/*
 * Decides where the filter list file lives, creates it when it is missing, reads its lines and
 * answers whether a name passes. FilterSession::test draws on readFilterFile, which outside a dry
 * run first has makeFilterFileIfMissing put a file in place, by copying the one beside the program
 * or writing the default lines. Failures travel up as a FilterFileError with no lines. With
 * filtering on, a name passes when its nameExtension equals the entryExtension of an enabled line,
 * both in upper case.
 */
#include "core/filter/filterlist.h"

#include "core/platform/appinfo.h"
#include "core/platform/fileops.h"
#include "core/platform/textfile.h"
#include "core/platform/textops.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zembrit
{

QString filterFilePath(const QString &folder)
{
    return joinPath(folder, QStringLiteral("zembrit.dat"));
}

QString filterFileLocation(const QString &programFolder, const QString &configFolder)
{
    // With no configuration folder to fall back on, the program's folder is used even when it
    // cannot be written.
    if (folderWritable(programFolder) || configFolder.isEmpty())
        return filterFilePath(programFolder);
    return filterFilePath(configFolder);
}

QString programFilterFile()
{
    return filterFileLocation(programFolder(), userSettingsFolder());
}

QStringList defaultFilterLines()
{
    return {QStringLiteral("0*.asp"),  QStringLiteral("1*.txt"), QStringLiteral("1*.htm"),
            QStringLiteral("1*.html"), QStringLiteral("0*.jsp"), QStringLiteral("0*.cgi")};
}

namespace
{

// The file a missing one at path starts as a copy of: the one beside the program, when path is
// the program's own file kept elsewhere. Empty when there is none.
QString seedFor(const QString &path)
{
    const QString beside = filterFilePath(programFolder());
    // The first test keeps a file from being its own seed; the second keeps a list at some other
    // path from taking over the program's entries.
    if (path == beside || path != programFilterFile() || !ordinaryFileExists(beside))
        return QString();
    return beside;
}

// The seed's bytes as they are, written whole or not at all.
std::optional<FilterFileError> copyFilterFile(const QString &seed, const QString &path)
{
    QFile source(seed);
    QByteArray bytes;
    // One byte past the limit is asked for: a file of 1048577 bytes or more yields 1048577, which
    // the size check below refuses without loading the rest.
    if (source.open(QIODevice::ReadOnly))
        bytes = source.read(filterFileMaxBytes + 1);
    if (source.error() != QFileDevice::NoError)
        return FilterFileError{FilterFileError::Step::Read, seed, source.errorString()};
    if (bytes.size() > filterFileMaxBytes)
        return FilterFileError{
            FilterFileError::Step::Read, seed, {}, FilterFileError::Refusal::TooLarge};
    QSaveFile target(path);
    // QSaveFile writes to a temporary file that commit() renames to path, so a short write leaves
    // no partial list behind.
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() ||
        !target.commit())
        return FilterFileError{FilterFileError::Step::Create, path, target.errorString()};
    return std::nullopt;
}

} // namespace

std::optional<FilterFileError> makeFilterFileIfMissing(const QString &path)
{
    if (ordinaryFileExists(path))
        return std::nullopt;
    QString reason = makeFolderPath(QFileInfo(path).absolutePath());
    if (reason.isEmpty()) {
        const QString seed = seedFor(path);
        if (!seed.isEmpty())
            return copyFilterFile(seed, path);
        reason = writeTextLines(path, defaultFilterLines());
    }
    if (reason.isEmpty())
        return std::nullopt;
    return FilterFileError{FilterFileError::Step::Create, path, reason};
}

FilterFileLines readFilterFile(const QString &path, bool writeNothing)
{
    FilterFileLines result;
    QString from = path;
    if (writeNothing && !ordinaryFileExists(path)) {
        from = seedFor(path);
        if (from.isEmpty()) {
            result.lines = defaultFilterLines();
            return result;
        }
    } else {
        // In a dry run this branch is reached only when the file was found, so the call returns
        // without writing.
        result.error = makeFilterFileIfMissing(path);
        if (result.error)
            return result;
    }
    TextLines read = readTextLines(from, filterFileMaxBytes, filterFileMaxLines);
    if (!read.ok()) {
        FilterFileError error{FilterFileError::Step::Read, from, read.error};
        if (read.refusal == TextLines::Refusal::TooLarge)
            error.refusal = FilterFileError::Refusal::TooLarge;
        else if (read.refusal == TextLines::Refusal::NotText)
            error.refusal = FilterFileError::Refusal::NotText;
        result.error = error;
        return result;
    }
    result.lines = std::move(read.lines);
    return result;
}

QString flagCharacter(const QString &line)
{
    return trimSpaces(line).left(1);
}

QString entryText(const QString &line)
{
    return restFrom(trimSpaces(line), 2);
}

// "1*.txt" gives "TXT": the flag, the star and the dot are passed over by position, without
// checking what they are.
QString entryExtension(const QString &line)
{
    return upperCase(restFrom(trimSpaces(line), 4));
}

QString nameExtension(const QString &name)
{
    const QString trimmed = trimSpaces(name);
    const qsizetype dot = lastDot(trimmed);
    // Positions count from 1, and 0 means no dot: in "a.b.txt" the last dot is at 4, so the text
    // from 5 on gives "TXT", while "readme" gives "README".
    return upperCase(dot == 0 ? trimmed : restFrom(trimmed, dot + 1));
}

FilterSession::FilterSession(bool filterOn, QString filePath, bool writeNothing)
    : m_filterOn(filterOn), m_filePath(std::move(filePath)), m_writeNothing(writeNothing)
{
}

std::optional<quint8> FilterSession::test(const QString &name)
{
    if (!m_filterOn)
        return 1;
    if (!m_read) {
        // Set before the read, so a failed read is not tried again: m_error stays, and later names
        // get no value either.
        m_read = true;
        const FilterFileLines file = readFilterFile(m_filePath, m_writeNothing);
        m_error = file.error;
        // The first enabled line with an equal extension decides, so the set of enabled
        // extensions gives the same answer as reading the lines in order.
        for (const QString &line : file.lines) {
            if (flagCharacter(line) == u"1")
                m_enabled.insert(entryExtension(line));
        }
    }
    if (m_error)
        return std::nullopt;
    return m_enabled.contains(nameExtension(name)) ? 1 : 0;
}

} // namespace zembrit
