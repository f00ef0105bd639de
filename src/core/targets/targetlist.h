#pragma once
// The target list operations without a window: the file list and the target list as names
// with selected flags, and the filter test as a callback. Each gives the new target list.
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace zembrit
{

struct NameList {
    QStringList names;
    QList<bool> selected; // one flag per name; missing flags count as not selected
};

// 1 lets a name in, any other value keeps it out; no value means the test failed and the
// operation ends there.
using FilterCallback = std::function<std::optional<quint8>(const QString &name)>;

struct TargetResult {
    NameList targets;
    // The filter test gave no answer (its file could not be made or read): the operation
    // ended at that name.
    bool filterFailed = false;
};

namespace targets
{

// Appends each selected file name that is not listed yet and passes the filter, in file-list
// order; the filter is asked only about names not yet listed. When the filter fails, the names
// appended before it stay.
TargetResult addSelected(const NameList &files, const NameList &targets,
                         const FilterCallback &filter);

// Rebuilds the list from the file names that pass the filter, in file-list order, each once.
// When the filter fails the old list is given back unchanged, so a failure loses nothing.
TargetResult addAll(const QStringList &files, const NameList &targets,
                    const FilterCallback &filter);

// Drops every selected entry; the others keep their order and flags.
NameList removeSelected(const NameList &targets);

// The empty list.
NameList clear();

} // namespace targets
} // namespace zembrit
