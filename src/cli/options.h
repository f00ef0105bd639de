#pragma once
// The command line's options, in one table: the parser, --help and the manual pages' option
// sections are all made from it, so that none of them can name an option the others lack.
// Adding an option: a row here, its field in the request (core/run/run.h), and its use.
#include <QList>
#include <QString>
#include <QStringList>

namespace zembrit
{

enum class OptionId {
    Find,
    Replace,
    NoBackup,
    Filter,
    DryRun,
    KeepTimes,
    FilesFrom,
    Null,
    Undo,
    Help,
    Version,
};

struct OptionSpec {
    OptionId id = OptionId::Help;
    QStringList names = {}; // as typed without dashes: one letter after "-", longer after "--"
    // What the option takes after it, as --help and the Chinese manual page call it, and as the
    // English manual page does; empty for a switch.
    QString valueName = {};
    QString valueNameEnglish = {};
    // Whether the parser takes the next argument as its value (--undo names a folder, but the
    // folder is the command's one PATH).
    bool takesValue = false;
    QString help = {};          // --help's lines (Chinese), '\n' between them, no indent
    QString manual = {};        // the Chinese manual page's paragraph, in roff
    QString manualEnglish = {}; // the English manual page's paragraph, in roff
};

// Every option, in the order --help and the manual pages list them.
const QList<OptionSpec> &commandLineOptions();
const OptionSpec &commandLineOption(OptionId id);

// "--find", "-0, --null": the option's names as --help and the usage errors write them.
QString optionNames(const OptionSpec &option);

// --help's option lines: each option's names and value, its help beside them from the column
// the widest fitting name reaches; a name too wide has its help under it.
QString optionsHelpText();

enum class ManualLanguage { English, Chinese };
// The manual page's option section body: one .TP paragraph an option.
QString optionsManualText(ManualLanguage language);

} // namespace zembrit
