/*
 * Holds one table of the command's options and turns it into the forms the program needs: the list
 * the argument parser is filled from, the dashed names shown in messages, the help's option list
 * and the option section of the manual page. The table is built at the first request and then
 * shared by every reader, so an entry added there reaches the parser, the help and the manual
 * together. Names stand in it without dashes, which are put on when a text is made.
 */
#include "cli/options.h"

namespace zembrit
{

namespace
{

// The help's names and value stand in this many columns; the help itself starts two further on.
constexpr int helpNameColumns = 17;

// The fields of an entry must keep the order in which OptionSpec declares them, as designated
// initializers require; a field left out takes its default. The help strings are plain text, where
// \n only breaks the line. The manual strings are roff source: a \n there also starts a new input
// line, so a following .I or .RB is read as a request, and a minus sign is written \\-.
QList<OptionSpec> makeOptions()
{
    using Id = OptionId;
    // The order here is the order in which the help and the manual list the options. A value name
    // without takesValue, as undo has, is printed but not given to the parser.
    return {
        {.id = Id::Find,
         .names = {QStringLiteral("find")},
         .valueName = QStringLiteral("文本"),
         .valueNameEnglish = QStringLiteral("text"),
         .takesValue = true,
         .help = QStringLiteral("要查找的文本，不区分大小写；两端的空格不算"),
         .manual = QStringLiteral("要查找的文本，不区分大小写；两端的空格不算。"),
         .manualEnglish = QStringLiteral(
             "The text to find, without regard to letter case; spaces at both ends do "
             "not count.")},
        {.id = Id::Replace,
         .names = {QStringLiteral("replace")},
         .valueName = QStringLiteral("文本"),
         .valueNameEnglish = QStringLiteral("text"),
         .takesValue = true,
         .help = QStringLiteral("替换为的文本，两端的空格不算；可以为空（--replace \"\"）"),
         .manual = QStringLiteral("替换为的文本，两端的空格不算；可以为空\n"
                                  ".RB （ \"\\-\\-replace \\(dq\\(dq\" ）。"),
         .manualEnglish =
             QStringLiteral("The text to put in its place; spaces at both ends do not count.\n"
                            "It may be empty\n"
                            ".RB ( \"\\-\\-replace \\(dq\\(dq\" ).")},
        {.id = Id::NoBackup,
         .names = {QStringLiteral("no-backup")},
         .help = QStringLiteral("不把替换前的文件备份到它所在文件夹的 bak 中"),
         .manual = QStringLiteral("不把替换前的文件备份到它所在文件夹的\n.I bak\n中。"),
         .manualEnglish =
             QStringLiteral("Do not keep the old content of a changed file in the\n.I bak\n"
                            "folder beside it.")},
        {.id = Id::Filter,
         .names = {QStringLiteral("filter")},
         .help =
             QStringLiteral("文件夹中只取过滤列表（zembrit.dat，与窗口的“设置”相同）放行的文件"),
         .manual = QStringLiteral(
             "文件夹中只取过滤列表\n.I zembrit.dat\n放行的文件（与窗口的“设置”相同）。"),
         .manualEnglish = QStringLiteral(
             "Take from a folder only the files that the filter list\n.I zembrit.dat\n"
             "lets through (the window's 设置 button edits it).")},
        {.id = Id::DryRun,
         .names = {QStringLiteral("dry-run")},
         .help =
             QStringLiteral("试运行：照常读取和判断每个文件，报告替换会做什么，但不写入任何东西\n"
                            "（不改文件，不建 bak，不留临时文件）；输出和退出状态与真的替换相同"),
         .manual = QStringLiteral("试运行：照常读取和判断每个文件，\n"
                                  "报告替换会做什么，输出和退出状态与真的替换相同；\n"
                                  "但不写入任何东西（不改文件，不建\n.IR bak ，\n不留临时文件）。"),
         .manualEnglish =
             QStringLiteral("Read and decide every file as the run would, and report what it would "
                            "do, with the same\n"
                            "lines, count and exit status; write nothing (no file changed, no\n"
                            ".IR bak ,\nno temporary file).")},
        {.id = Id::KeepTimes,
         .names = {QStringLiteral("keep-times")},
         .help = QStringLiteral("替换后的文件保留原来的修改时间"),
         .manual = QStringLiteral("替换后的文件保留原来的修改时间。"),
         .manualEnglish = QStringLiteral("A changed file keeps its modification time.")},
        {.id = Id::FilesFrom,
         .names = {QStringLiteral("files-from")},
         .valueName = QStringLiteral("列表文件"),
         .valueNameEnglish = QStringLiteral("list"),
         .takesValue = true,
         .help = QStringLiteral("再从列表文件中读取路径，每行一个（“-”表示标准输入）；\n"
                                "路径按原样的字节取用，与命令行上给出的路径相同"),
         .manual = QStringLiteral("再从列表文件中读取路径，每行一个\n"
                                  "（\\fB\\-\\fR 表示标准输入）；\n"
                                  "路径按原样的字节取用，与命令行上给出的路径相同。"),
         .manualEnglish =
             QStringLiteral("Also take the paths listed in\n.I list\n"
                            "(\\fB\\-\\fR for standard input), one a line; a name is taken as its "
                            "bytes and follows every\n"
                            "rule of a path given as an argument.")},
        {.id = Id::Null,
         .names = {QStringLiteral("0"), QStringLiteral("null")},
         .help = QStringLiteral("列表文件中的路径以 NUL 字符分隔（find -print0、git ls-files -z）"),
         .manual = QStringLiteral("列表文件中的路径以 NUL 字符分隔\n"
                                  ".RB （ \"find \\-print0\" \"、\" \"git ls\\-files \\-z\" ）。"),
         .manualEnglish =
             QStringLiteral("The names in the list are separated by NUL characters\n"
                            ".RB ( \"find \\-print0\" \", \" \"git ls\\-files \\-z\" ).")},
        // The folder after --undo is the command's one PATH: the option itself takes nothing.
        {.id = Id::Undo,
         .names = {QStringLiteral("undo")},
         .valueName = QStringLiteral("文件夹"),
         .valueNameEnglish = QStringLiteral("folder"),
         .help = QStringLiteral(
             "撤销这个文件夹中最近一次的替换：从 bak 中的备份恢复那次替换改动的文件，\n"
             "只恢复仍是那次替换写入的内容、备份也没有变的文件，其他的保持不变并列出；\n"
             "没有备份的替换无法撤销"),
         .manual = QStringLiteral("撤销这个文件夹中最近一次的替换：\n从\n.I bak\n"
                                  "中的备份恢复那次替换改动的文件，\n"
                                  "只恢复仍是那次替换写入的内容、备份也没有变的文件，\n"
                                  "其他的保持不变并列出。\n没有备份的替换无法撤销。\n"
                                  "窗口中按 Ctrl+Z 也一样。"),
         .manualEnglish = QStringLiteral(
             "Take back the last run in\n.IR folder :\neach file it changed is put "
             "back from\n.I bak\n"
             "where it still holds what that run wrote and its back-up is unchanged; "
             "any other is left as it\nis and listed.\n"
             "A run without back-up cannot be undone.\n"
             "The window does the same with Ctrl+Z.")},
        {.id = Id::Help,
         .names = {QStringLiteral("h"), QStringLiteral("help")},
         .help = QStringLiteral("显示本帮助"),
         .manual = QStringLiteral("显示帮助后退出。"),
         .manualEnglish = QStringLiteral("Print the help (in Chinese) and exit.")},
        {.id = Id::Version,
         .names = {QStringLiteral("version")},
         .help = QStringLiteral("显示版本号"),
         .manual = QStringLiteral("显示版本号和许可证后退出。"),
         .manualEnglish = QStringLiteral("Print the version and the licence and exit.")},
    };
}

// Columns a terminal gives the text: two for a Chinese character or a full-width sign.
int displayColumns(const QString &text)
{
    // Padding by the number of characters would leave the help's second column ragged. "--find 文本"
    // has 9 characters but fills 11 columns: 7 for the ASCII part and 4 for the two Chinese
    // characters.
    int columns = 0;
    for (const QChar c : text)
        columns += c.unicode() >= 0x2E80 ? 2 : 1;
    return columns;
}

// A name of one character gets one dash, a longer one two: "0" gives "-0", "null" gives "--null".
// The usage error for an unknown option follows the same rule.
QString dashed(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// A name as roff prints it: its minus signs as minus signs, not hyphens.
QString roffName(const QString &name)
{
    // The dashes go on first, so that they are escaped along with those inside the name: no-backup
    // becomes \-\-no\-backup.
    return QString(dashed(name)).replace(u'-', QStringLiteral("\\-"));
}

} // namespace

const QList<OptionSpec> &commandLineOptions()
{
    // Made once, at the first call, and kept until the program ends, so references to the list and
    // its entries stay valid for callers that hold on to them.
    static const QList<OptionSpec> options = makeOptions();
    return options;
}

const OptionSpec &commandLineOption(OptionId id)
{
    for (const OptionSpec &option : commandLineOptions()) {
        if (option.id == id)
            return option;
    }
    // Each id passed in must have an entry in the table. Reaching this point is undefined
    // behaviour, not an error that is reported, so a new OptionId needs its entry before anything
    // looks it up.
    Q_UNREACHABLE();
}

QString optionNames(const OptionSpec &option)
{
    QStringList names;
    for (const QString &name : option.names)
        names.append(dashed(name));
    return names.join(QStringLiteral(", "));
}

QString optionsHelpText()
{
    const QString indent(2, u' ');
    // 2 + 17 = 19 spaces, the column where help text starts, used for every line that does not
    // begin with an option's name.
    const QString helpIndent(2 + helpNameColumns, u' ');
    QString text;
    for (const OptionSpec &option : commandLineOptions()) {
        QString named = optionNames(option);
        if (!option.valueName.isEmpty())
            named += u' ' + option.valueName;
        const int columns = displayColumns(named);
        text += indent + named;
        // Names that fill the column or overrun it put their help on the next line, as no space
        // would be left between the two. "--files-from 列表文件" takes 12 + 1 + 8 = 21 columns and
        // breaks; "--replace 文本" takes 14 and gets 3 spaces.
        if (columns < helpNameColumns)
            text += QString(helpNameColumns - columns, u' ');
        else
            text += u'\n' + helpIndent;
        // Works on a copy, since replace changes the string in place and the table is shared.
        text += QString(option.help).replace(u'\n', u'\n' + helpIndent) + u'\n';
    }
    return text;
}

QString optionsManualText(ManualLanguage language)
{
    const bool english = language == ManualLanguage::English;
    QString text;
    for (const OptionSpec &option : commandLineOptions()) {
        // .TP takes the next input line as the entry's tag, so the names must follow at once and
        // fit on a single line.
        text += QStringLiteral(".TP\n");
        // Several names alternate bold and roman with .BR, giving .BR \-h ", " \-\-help. This form
        // prints no value name; the entries with two names have none.
        if (option.names.size() > 1) {
            QStringList names;
            for (const QString &name : option.names)
                names.append(roffName(name));
            text += QStringLiteral(".BR ") + names.join(QStringLiteral(" \", \" ")) + u'\n';
        } else if (!option.valueName.isEmpty()) {
            // .BI sets the name bold and the value italic. The quotes keep the space before the
            // value, which roff would otherwise drop: .BI \-\-find " text".
            text += QStringLiteral(".BI ") + roffName(option.names.first()) +
                    QStringLiteral(" \" ") +
                    (english ? option.valueNameEnglish : option.valueName) + QStringLiteral("\"\n");
        } else {
            text += QStringLiteral(".B ") + roffName(option.names.first()) + u'\n';
        }
        // The closing line end matters: the next .TP is a request only at the start of a line.
        text += (english ? option.manualEnglish : option.manual) + u'\n';
    }
    return text;
}

} // namespace zembrit
