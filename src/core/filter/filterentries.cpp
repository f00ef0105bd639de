/*
 * Turns the lines of the filter list file into ticked entries and back, and applies the dialog's
 * Add and Delete to the list between the two. The caller owns the list; additions and deletions
 * reach the file only through saveFilterEntries.
 */
#include "core/filter/filterentries.h"

#include "core/platform/textfile.h"
#include "core/platform/textops.h"

namespace zembrit
{

namespace
{
QStringList filterLines(const FilterEntries &entries)
{
    QStringList lines;
    lines.reserve(entries.size());
    for (const FilterEntry &entry : entries)
        lines.append((entry.ticked ? QStringLiteral("1") : QStringLiteral("0")) + entry.text);
    return lines;
}

AddDecision addDecision(const FilterEntries &entries, const QString &input)
{
    const QString trimmed = trimSpaces(input);
    for (const FilterEntry &entry : entries) {
        if (entry.text == trimmed)
            return AddDecision::Duplicate;
    }
    // This looks at the input as typed, so spaces alone are not Empty: they trim to nothing and go
    // on to Invalid.
    if (input.isEmpty())
        return AddDecision::Empty;
    // "*." has two characters and is refused; "*.c" has three and passes.
    if (trimmed.size() < 3 || !trimmed.startsWith(u"*."))
        return AddDecision::Invalid;
    return AddDecision::Accept;
}
} // namespace

LoadedEntries loadFilterEntries(const QString &path)
{
    LoadedEntries result;
    const FilterFileLines file = readFilterFile(path);
    result.error = file.error;
    result.entries.reserve(file.lines.size());
    // After a failed read there are no lines, so the error comes with an empty list.
    for (const QString &line : file.lines)
        result.entries.append(FilterEntry{entryText(line), flagCharacter(line) == u"1"});
    return result;
}

std::optional<FilterFileError> saveFilterEntries(const QString &path, const FilterEntries &entries)
{
    // An empty reason means the write succeeded.
    const QString reason = writeTextLines(path, filterLines(entries));
    if (reason.isEmpty())
        return std::nullopt;
    return FilterFileError{FilterFileError::Step::Write, path, reason};
}

AddDecision addEntry(FilterEntries &entries, const QString &input)
{
    const AddDecision decision = addDecision(entries, input);
    if (decision == AddDecision::Accept)
        entries.append(FilterEntry{input, false});
    return decision;
}

bool deleteEntry(FilterEntries &entries, qsizetype current)
{
    if (current < 0 || current >= entries.size())
        return false;
    entries.removeAt(current);
    return true;
}

} // namespace zembrit
