/*
 * Works out new target lists from names with selected flags, asking a filter callback which files
 * may enter. The inputs are only read: each operation builds its own result. Names are compared
 * exactly, letter case included.
 */
#include "core/targets/targetlist.h"

#include <QSet>

namespace zembrit::targets
{

namespace
{
bool isSelected(const NameList &list, qsizetype i)
{
    // The size test must come first, as at() needs an index in range; with three names and one
    // flag, names 1 and 2 count as not selected.
    return i < list.selected.size() && list.selected.at(i);
}
} // namespace

TargetResult addSelected(const NameList &files, const NameList &targets,
                         const FilterCallback &filter)
{
    TargetResult result{targets, false};
    // Evens out the flags before any are appended: with three names and one flag, the first new
    // flag would otherwise land on name 1.
    result.targets.selected.resize(result.targets.names.size(), false);
    // One set instead of a scan of the target list per name; names appended in this
    // operation join it, so a name selected twice still enters once.
    QSet<QString> listed(targets.names.cbegin(), targets.names.cend());
    for (qsizetype i = 0; i < files.names.size(); ++i) {
        if (!isSelected(files, i))
            continue;
        const QString &name = files.names.at(i);
        if (listed.contains(name))
            continue;
        const std::optional<quint8> answer = filter(name);
        if (!answer) {
            result.filterFailed = true;
            break;
        }
        // A name kept out does not join the set, so a second selected copy is asked about again.
        if (*answer != 1)
            continue;
        result.targets.names.append(name);
        result.targets.selected.append(false);
        listed.insert(name);
    }
    return result;
}

TargetResult addAll(const QStringList &files, const NameList &targets, const FilterCallback &filter)
{
    TargetResult result;
    QSet<QString> listed;
    listed.reserve(files.size());
    for (const QString &name : files) {
        if (listed.contains(name))
            continue;
        const std::optional<quint8> answer = filter(name);
        if (!answer)
            return TargetResult{targets, true};
        // Joins before the answer is judged, so a repeated name is asked about once even if kept
        // out.
        listed.insert(name);
        if (*answer == 1)
            result.targets.names.append(name);
    }
    result.targets.selected = QList<bool>(result.targets.names.size(), false);
    return result;
}

NameList removeSelected(const NameList &targets)
{
    NameList result;
    result.names.reserve(targets.names.size());
    result.selected.reserve(targets.names.size());
    for (qsizetype i = 0; i < targets.names.size(); ++i) {
        if (isSelected(targets, i))
            continue;
        result.names.append(targets.names.at(i));
        // Only unselected entries get here, so false also fills in a missing flag.
        result.selected.append(false);
    }
    return result;
}

NameList clear()
{
    return NameList{};
}

} // namespace zembrit::targets
