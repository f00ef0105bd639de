#pragma once
// The filter list file and the filter test: which file names may enter the target list.
// One entry per line, a flag character ('1' enables) followed by a pattern such as "*.txt".
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace zembrit
{

// The filter list file in a folder: the folder + "zembrit.dat".
QString filterFilePath(const QString &folder);

// Where the program keeps its filter list file: beside the program while the program's folder
// can be written (a copy run from a folder of its own), otherwise in the user's configuration
// folder, since an installed program's folder is read-only for its users.
QString filterFileLocation(const QString &programFolder, const QString &configFolder);

// The program's own filter list file, the one every window reads and saves: the rule above for
// programFolder() and QStandardPaths::AppConfigLocation.
QString programFilterFile();

// The six lines a missing filter list file is made with.
QStringList defaultFilterLines();

// A filter list file that could not be made, read or written: its path and the system's reason.
// The window-facing layer words it for the user.
struct FilterFileError {
    enum class Step { Create, Read, Write };
    // Why it could not be read, where the system did not refuse it.
    enum class Refusal {
        None,     // the system's reason says why
        TooLarge, // more than filterFileMaxBytes or filterFileMaxLines
        NotText,  // a NUL byte, or bytes that are no UTF-8
    };
    Step step = Step::Read;
    QString path;
    QString reason;
    Refusal refusal = Refusal::None;
};

// A filter list holds a line for each extension a user has: a file past these is not one, and
// is refused rather than held in memory.
constexpr qint64 filterFileMaxBytes = 1024 * 1024;
constexpr qsizetype filterFileMaxLines = 10000;

// Makes the file when there is no ordinary, visible file of that name, and the folders it needs.
// The program's own file kept in the configuration folder starts as a copy of the one beside
// the program, when there is one; any other file starts with the default lines.
// An existing file is never replaced, even an empty one.
std::optional<FilterFileError> makeFilterFileIfMissing(const QString &path);

// The lines of the filter list file, made first if missing.
struct FilterFileLines {
    QStringList lines;
    std::optional<FilterFileError> error;
};
// writeNothing (a dry run): a missing file is read as it would be made, and not made.
FilterFileLines readFilterFile(const QString &path, bool writeNothing = false);

// The three views of a line; each trims the line of spaces first.
QString flagCharacter(const QString &line);  // first character; "1" means enabled
QString entryText(const QString &line);      // from the second character on
QString entryExtension(const QString &line); // from the fourth character on, upper case

// Of a name under test: after its last '.', or the whole trimmed name; upper case.
QString nameExtension(const QString &name);

// The filter test (the main window's passesFilter): whether a name may enter the target list.
// One session serves one operation over the target list. The file is read when the first name
// is asked about and not again: nothing can change it within one handler, and an operation that
// asks about no name leaves the file alone, as does a session with filtering off.
class FilterSession
{
public:
    // writeNothing: a missing file is not made (readFilterFile).
    FilterSession(bool filterOn, QString filePath, bool writeNothing = false);

    // 1 when the name may enter, 0 when it may not; no value when the file failed (see error()).
    std::optional<quint8> test(const QString &name);
    const std::optional<FilterFileError> &error() const { return m_error; }

private:
    bool m_filterOn;
    QString m_filePath;
    bool m_writeNothing;
    bool m_read = false;
    QSet<QString> m_enabled; // entry extensions of the lines flagged "1"
    std::optional<FilterFileError> m_error;
};

} // namespace zembrit
