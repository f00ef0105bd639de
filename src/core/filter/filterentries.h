#pragma once
// The filter dialog's working copy of the filter list: entries with a tick, loaded from the
// filter list file, checked when added, and written back whole on OK.
#include "core/filter/filterlist.h"

#include <QList>
#include <QString>

#include <optional>

namespace zembrit
{

struct FilterEntry {
    QString text;        // the pattern as shown, e.g. "*.txt"
    bool ticked = false; // enabled
    friend bool operator==(const FilterEntry &, const FilterEntry &) = default;
};
using FilterEntries = QList<FilterEntry>;

// Every line of the file (made first if missing) as an entry: entry text, ticked when the
// flag character is exactly "1". There is no limit on the number of lines.
struct LoadedEntries {
    FilterEntries entries;
    std::optional<FilterFileError> error;
};
LoadedEntries loadFilterEntries(const QString &path);

// Rewrites the file whole (atomically: a failed write leaves the old file), one line per
// entry: "1" or "0", then the entry text exactly as held.
std::optional<FilterFileError> saveFilterEntries(const QString &path, const FilterEntries &entries);

// What Add does with the text of the input box, decided in this order.
enum class AddDecision {
    Duplicate, // the trimmed input equals an entry text exactly
    Empty,     // nothing typed, or the box was cancelled: no message
    Invalid,   // trimmed, shorter than 3 characters or not starting with "*."
    Accept,    // appended as typed, unticked
};

// Add: decides on the input and, when it is accepted, appends it as typed.
AddDecision addEntry(FilterEntries &entries, const QString &input);

// Removes the current entry; an index outside the list (no current entry) does nothing.
bool deleteEntry(FilterEntries &entries, qsizetype current);

} // namespace zembrit
