#include "core/filter/filterlist.h"

#include "core/platform/fileops.h"
#include "core/platform/textfile.h"
#include "core/platform/textops.h"

namespace zembrit {

QString filterFilePath(const QString &folder)
{
    return joinPath(folder, QStringLiteral("zembrit.dat"));
}

QStringList defaultFilterLines()
{
    return {QStringLiteral("0*.asp"), QStringLiteral("1*.txt"),  QStringLiteral("1*.htm"),
            QStringLiteral("1*.html"), QStringLiteral("0*.jsp"), QStringLiteral("0*.cgi")};
}

QString filterFileErrorText(const FilterFileError &error)
{
    QString action;
    switch (error.step) {
    case FilterFileError::Step::Create:
        action = QStringLiteral("无法创建过滤文件 ");
        break;
    case FilterFileError::Step::Read:
        action = QStringLiteral("无法读取过滤文件 ");
        break;
    case FilterFileError::Step::Write:
        action = QStringLiteral("无法保存过滤文件 ");
        break;
    }
    return action + error.path + QStringLiteral("：") + error.reason;
}

std::optional<FilterFileError> makeFilterFileIfMissing(const QString &path)
{
    if (ordinaryFileExists(path))
        return std::nullopt;
    const QString reason = writeTextLines(path, defaultFilterLines());
    if (reason.isEmpty())
        return std::nullopt;
    return FilterFileError{FilterFileError::Step::Create, path, reason};
}

FilterFileLines readFilterFile(const QString &path)
{
    FilterFileLines result;
    result.error = makeFilterFileIfMissing(path);
    if (result.error)
        return result;
    TextLines read = readTextLines(path);
    if (!read.ok()) {
        result.error = FilterFileError{FilterFileError::Step::Read, path, read.error};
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

QString entryExtension(const QString &line)
{
    return upperCase(restFrom(trimSpaces(line), 4));
}

QString nameExtension(const QString &name)
{
    const QString trimmed = trimSpaces(name);
    const qsizetype dot = lastDot(trimmed);
    return upperCase(dot == 0 ? trimmed : restFrom(trimmed, dot + 1));
}

FilterSession::FilterSession(bool filterOn, QString filePath)
    : m_filterOn(filterOn), m_filePath(std::move(filePath))
{
}

std::optional<quint8> FilterSession::test(const QString &name)
{
    if (!m_filterOn)
        return 1;
    if (!m_read) {
        m_read = true;
        const FilterFileLines file = readFilterFile(m_filePath);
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
