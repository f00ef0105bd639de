/*
 * Builds the texts of the command line as QString values and writes nothing itself. The help is
 * joined from fixed paragraphs, the option list of optionsHelpText() and the stop statuses of the
 * platform it is compiled for. The texts for single mistakes carry neither program name nor
 * advice; usageErrorText() puts both around whatever it is given. Of the public texts only the
 * help ends with a line break, so the caller has to end the others. There is no shared state, so
 * the order of calls does not matter.
 */
#include "cli/clitexts.h"

#include "cli/options.h"

namespace zembrit
{

namespace
{
// The statuses of a stopped run that occur on this system.
QString stopStatusesText()
{
#ifdef Q_OS_WIN
    // Must not end with punctuation or a line break, since commandLineHelp() goes on in the same
    // sentence with a colon.
    return QStringLiteral("130 被 Ctrl+C 或 Ctrl+Break 中止");
#else
    // These follow the shell's rule of 128 plus the signal number: SIGINT is 2 and gives 130,
    // SIGTERM 15 gives 143, SIGHUP 1 gives 129 and SIGPIPE 13 gives 141.
    return QStringLiteral("130 被 Ctrl+C 中止，143 被 SIGTERM 中止，129 终端已关闭（SIGHUP），\n"
                          "141 读取输出的程序已关闭");
#endif
}
} // namespace

QString commandLineHelp()
{
    return QStringLiteral(
               "用法：zembrit --find 文本 --replace 文本 [选项] 路径...\n"
               "      zembrit --find 文本 --replace 文本 [选项] --files-from 列表文件 [-0]\n"
               "      zembrit --undo 文件夹\n"
               "在文件中查找文本并替换，不区分大小写，与窗口中的“开始替换”相同；不带参数启动时打开"
               "程序窗口"
               "。\n"
               "\n"
               "路径是文件夹时，替换其中的所有文件（隐藏文件除外），与“->>”按钮取的文件相同；\n"
               "路径是文件时，只替换这个文件。同一个文件夹中的文件在一次替换中完成，各文件夹按给出"
               "的顺序。"
               "\n"
               "\n"
               "选项：\n") +
           optionsHelpText() +
           QStringLiteral(
               "\n"
               "每个已替换（或已恢复）的文件在标准输出上占一行（路径和替换的处数），每个没有替换或"
               "替换失败"
               "的\n"
               "文件在标准错误上占一行（路径和原因），最后一行是替换（或恢复）的文件数。\n"
               "\n"
               "退出状态：0 每个文件都已替换或无需替换；1 "
               "有文件没有替换或替换失败（撤销时：没有可撤销的替换），\n"
               "或内存不足而停止；2 用法错误；") +
           stopStatusesText() + QStringLiteral("：正在替换的文件保持原样，其余的文件没有处理。\n");
}

// Each arg() fills the lowest place still open, so the four numbers must stay in this order.
QString commandLineVersion()
{
    // Laid out as GNU programs print it, so that scripts reading the first line and people
    // looking for the licence both find what they expect.
    return QStringLiteral("zembrit %1.%2.%3.%4\n"
                          "Copyright (C) 2026 Zembrit 开发组\n"
                          "License GPLv3+: GNU GPL version 3 or later "
                          "<https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.")
        .arg(ZEMBRIT_VERSION_MAJOR)
        .arg(ZEMBRIT_VERSION_MINOR)
        .arg(ZEMBRIT_VERSION_PATCH)
        .arg(ZEMBRIT_VERSION_TWEAK);
}

// With unknownOptionText("--x") this gives two lines: the program name with the mistake, then the
// pointer to --help.
QString usageErrorText(const QString &what)
{
    return QStringLiteral("zembrit：") + what + QStringLiteral("\n用法见“zembrit --help”。");
}

// User text is joined with + here and in the functions below, not put in with arg(), so a percent
// sign in an option or path comes out as typed.
QString unknownOptionText(const QString &option)
{
    return QStringLiteral("未知的选项：") + option;
}

QString missingValueText(const QString &option)
{
    return QStringLiteral("选项 ") + option + QStringLiteral(" 后面缺少文本");
}

QString repeatedOptionText(const QString &option)
{
    return QStringLiteral("选项 ") + option + QStringLiteral(" 只能给出一次");
}

QString noFindText()
{
    return QStringLiteral("没有要查找的文本（--find 文本）");
}

// Shows how to pass an empty replacement, because leaving the option out and giving it an empty
// text are different things.
QString noReplacementText()
{
    return QStringLiteral("没有替换为的文本（--replace 文本；替换为空时写 --replace \"\"）");
}

QString notTextArgument(const QString &option)
{
    return QStringLiteral("选项 ") + option + QStringLiteral(" 的文本不是有效的 UTF-8");
}

QString noPathText()
{
    return QStringLiteral("没有给出要替换的文件或文件夹");
}

QString missingPathText(const QString &path)
{
    return QStringLiteral("找不到文件或文件夹：") + path;
}

QString undoUsageText()
{
    return QStringLiteral("--undo 只接受一个文件夹，不能与其他选项一起使用");
}

QString undoNotFolderText(const QString &path)
{
    return QStringLiteral("--undo 撤销的是文件夹中最近一次的替换，") + path +
           QStringLiteral(" 不是文件夹");
}

QString nulWithoutFileListText()
{
    return QStringLiteral("选项 -0 只能与 --files-from 一起使用");
}

QString fileListErrorText(const QString &path, const QString &reason)
{
    return QStringLiteral("无法读取文件列表 ") + path + QStringLiteral("：") + reason;
}

QString dryRunDoneText()
{
    return QStringLiteral("试运行：没有写入任何文件");
}

QString commandLineStoppedText()
{
    return QStringLiteral("替换被中止，其余的文件没有处理");
}

} // namespace zembrit
