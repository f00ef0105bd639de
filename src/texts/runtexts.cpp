/*
 * Turns the results of a replace run or an undo into Chinese sentences for the user. The functions
 * build each text from their arguments and keep no state, so the order of calls does not matter.
 * For a single file, listedReason picks the sentence from the outcome's note or problem, and
 * listedFileLine puts the path in front of it. For a whole folder, undoStateText explains why the
 * last run cannot be undone. Where there is nothing to explain, these choices end in an empty
 * string.
 */
#include "texts/runtexts.h"

#include "core/platform/fileops.h"
#include "core/platform/systemname.h"
#include "core/platform/textops.h"

namespace zembrit
{

namespace
{
// The system's own words for the failure, as the core gave them with its error code.
QString withSystemReason(const QString &what, const FileOutcome &outcome)
{
    // Without a system reason the sentence stands alone, so no empty brackets appear.
    if (outcome.systemReason.isEmpty())
        return what;
    return what + QStringLiteral("（") + outcome.systemReason + QStringLiteral("）");
}

// Gives the noun that listedReason sets into its sentence: Socket yields "是套接字，不是普通文件".
// RegularFile and Other share the general "特殊文件" at the end. The switch has no default, so a new
// enumerator without a case gets that general word too.
QString nodeName(FileOutcome::Node node)
{
    switch (node) {
    case FileOutcome::Node::Folder:
        return QStringLiteral("文件夹");
    case FileOutcome::Node::Pipe:
        return QStringLiteral("命名管道");
    case FileOutcome::Node::CharDevice:
        return QStringLiteral("字符设备");
    case FileOutcome::Node::BlockDevice:
        return QStringLiteral("块设备");
    case FileOutcome::Node::Socket:
        return QStringLiteral("套接字");
    case FileOutcome::Node::Generated:
        return QStringLiteral("系统生成的伪文件");
    case FileOutcome::Node::RegularFile:
    case FileOutcome::Node::Other:
        break;
    }
    return QStringLiteral("特殊文件");
}
} // namespace

// The path goes through shownName before display, while the reason is appended exactly as given.
QString folderErrorText(const QString &path, const QString &reason)
{
    return QStringLiteral("无法读取文件夹 ") + shownName(path) + QStringLiteral("：") + reason;
}

QString lineEndInFindText()
{
    return QStringLiteral("查找内容不能包含换行：文件是逐行查找的，含有换行的内容永远找不到。");
}

QString lineEndInReplacementText()
{
    return QStringLiteral("替换为的内容不能包含换行。");
}

QString outOfMemoryText()
{
    return QStringLiteral("内存不足，替换已停止：正在替换的文件保持原样，其余的文件没有处理");
}

QString finalMessageText(qint64 changedCount)
{
    // The literal ends in one blank and signedNumberText puts another in place of the sign, so a
    // count of 3 is shown after two blanks. Tests compare the text exactly, so neither blank can
    // be dropped.
    return QStringLiteral("共替换了 ") + signedNumberText(changedCount) +
           QStringLiteral(" 个文件的内容！");
}

QString changedFileLine(const QString &path, qint64 replacements)
{
    // Uses numberText, not signedNumberText: here the only blank before the number is the one in
    // the literal.
    return path + QStringLiteral("：替换了 ") + numberText(replacements) + QStringLiteral(" 处");
}

QString listedFileLine(const QString &path, const FileOutcome &outcome)
{
    // If the outcome has neither note nor problem, listedReason is empty and the line ends at the
    // colon, so callers should pass only outcomes that have something to report.
    return path + QStringLiteral("：") + listedReason(outcome);
}

QString listedReason(const FileOutcome &outcome)
{
    using N = FileOutcome::Note;
    // The note is looked at first and returns at once, so it wins if an outcome also carries a
    // problem. Notes belong to files that were replaced, which is why their sentences begin with
    // "已替换"; the problems below describe files left alone or not restored.
    switch (outcome.note) {
    case N::None:
        break;
    case N::BackupOwnerNotKept:
        return withSystemReason(
            QStringLiteral("已替换，但 bak 中的备份无法保留文件原来的所有者或组"), outcome);
    case N::WrittenAfterReplace:
        // backupHoldsIt decides between two very different messages: the other program's late
        // writes can still be found in the back-up, or they are lost.
        return outcome.backupHoldsIt
                   ? QStringLiteral("已替换，但替换时另一个程序仍在写入旧文件：它写入的内容在 "
                                    "bak 中的备份里，没有进入新文件")
                   : QStringLiteral("已替换，但替换时另一个程序仍在写入旧文件：它写入的内容没有"
                                    "进入新文件，已丢失");
    }
    using P = FileOutcome::Problem;
    switch (outcome.problem) {
    case P::None:
        break;
    case P::NotRegularFile:
        return QStringLiteral("是") + nodeName(outcome.node) + QStringLiteral("，不是普通文件");
    case P::NameNotText:
        return QStringLiteral("文件名含有系统的文件名中不能有的字符，无法按名称打开");
    case P::Binary:
        return QStringLiteral("含有 NUL 字节，不是文本文件");
    case P::MixedUtf8:
        return QStringLiteral("大部分是 UTF-8，但夹杂着其他编码的字节，无法安全改写");
    case P::BadUtf16:
        return QStringLiteral(
            "有 UTF-16 字节序标记，但内容不是有效的 UTF-16（长度为奇数或有不成对的代理项）");
    case P::UnknownEncoding:
        return QStringLiteral("编码无法识别（不是 UTF-8、GB18030，也不是能识别的其他编码）");
    case P::Utf16WithoutMark:
        return QStringLiteral("是没有字节顺序标记的 UTF-16 文本，无法确定其编码");
    case P::GuessUnreadable:
        // The sentences that name an encoding insert outcome.encoding unchecked. Whoever sets
        // GuessUnreadable, UncertainEncoding, ReadersDisagree, NoConverter, RoundTrip or
        // Unencodable must fill it in as well, or the sentence has a gap.
        return QStringLiteral("无法确定文件的编码（看起来像 ") + outcome.encoding +
               QStringLiteral("，但不能按它正确读出）");
    case P::UncertainEncoding:
        return QStringLiteral("无法确定文件的编码（可能是 ") + outcome.encoding +
               QStringLiteral("），按不同编码替换的结果会不同，为免写坏文件未作替换");
    case P::ReadersDisagree:
        return QStringLiteral("文件可能是 ") + outcome.encoding +
               QStringLiteral(" 或与它相近的编码，查找或替换的文字在这些编码中的字节不同，"
                              "为免写坏文件未作替换");
    case P::NoConverter:
        return QStringLiteral("看来是 ") + outcome.encoding +
               QStringLiteral(" 编码的文本，但系统没有这种编码的转换器，无法读写");
    case P::RoundTrip:
        return QStringLiteral("按 ") + outcome.encoding + QStringLiteral(" 编码读出后不能原样写回");
    case P::Unencodable:
        return QStringLiteral("替换后的内容无法用文件原来的编码（") + outcome.encoding +
               QStringLiteral("）写出");
    case P::ReadOnly:
        // Problems that come from a failed system call go through withSystemReason, so the user
        // sees the cause in brackets after the general sentence.
        return withSystemReason(QStringLiteral("文件是只读的"), outcome);
    case P::ReadFailed:
        return withSystemReason(QStringLiteral("无法读取"), outcome);
    case P::BackupFolderFailed:
        return withSystemReason(QStringLiteral("无法建立备份文件夹 bak"), outcome);
    case P::BackupFailed:
        return withSystemReason(QStringLiteral("无法备份到 bak"), outcome);
    case P::BackupFolderShared:
        // sameAs names the other folder here, but the other file under SameFile. Both need it
        // filled in to make sense.
        return QStringLiteral("这个文件夹的 bak 就是 ") + shownName(outcome.sameAs) +
               QStringLiteral(" 的 bak（同一个文件夹），备份会互相覆盖，未替换");
    case P::BackupIsTarget:
        return QStringLiteral("bak 中的备份文件就是这个文件本身（经由链接），无法备份");
    case P::WriteFailed:
        return withSystemReason(QStringLiteral("无法写入"), outcome);
    case P::OwnerNotKept:
        return withSystemReason(QStringLiteral("无法保留文件原来的所有者或组"), outcome);
    case P::AccessNotKept:
        return withSystemReason(
            QStringLiteral("新文件无法去掉原文件没有的访问控制列表（ACL），替换会放宽访问权限"),
            outcome);
    case P::ChangedDuringRun:
        return QStringLiteral("在替换期间已被其他程序修改、移动或删除，未替换");
    case P::OpenForWriting:
        return QStringLiteral("另一个程序正打开此文件写入，为免丢失它写入的内容，未替换");
    case P::SameFile:
        return QStringLiteral("与 ") + shownName(outcome.sameAs) +
               QStringLiteral(" 是同一个文件，已替换过");
    case P::Stopped:
        return QStringLiteral("替换被中止，文件保持原样");
    // From here to LockedByRun the problems belong to an undo, so the sentences say "没有恢复" (not
    // restored) instead of "未替换" (not replaced).
    case P::ChangedSinceRun:
        return QStringLiteral("替换之后又被修改过，已不是那次替换写入的内容，没有恢复");
    case P::BackupGone:
        return withSystemReason(QStringLiteral("bak 中的备份已经不在了，没有恢复"), outcome);
    case P::BackupChanged:
        return QStringLiteral("bak 中的备份已被修改过，不再是替换前的内容，没有恢复");
    case P::GoneSinceRun:
        return QStringLiteral("替换之后已被删除或改名，没有恢复（它的备份仍在 bak 中）");
    case P::LinkLeadsOut:
        return QStringLiteral("是指向文件夹之外的链接，撤销只写文件夹中的文件，没有恢复");
    case P::BackupIsLink:
        return QStringLiteral("bak 中的备份是一个链接，不是替换时做的备份，没有恢复");
    case P::ChangedDuringUndo:
        return QStringLiteral("在撤销期间被其他程序修改、移动或删除，没有恢复");
    case P::UndoStopped:
        return QStringLiteral("撤销被中止，没有恢复");
    case P::LockedByRun:
        return QStringLiteral("另一次替换正在处理这个文件，没有恢复");
    // These last problems belong to a replace run again and protect the undo record: replacing in
    // it, or letting a back-up of the same name cover it, would cost the user the undo.
    case P::OwnFile:
        return QStringLiteral("是本程序自己的文件（撤销记录或临时文件），不作替换");
    case P::BackupWouldBeRecord:
        return QStringLiteral("与 bak 中的撤销记录同名，它的备份会盖掉撤销记录，未替换");
    case P::RecordFailed:
        return withSystemReason(QStringLiteral("无法写入撤销记录，未替换"), outcome);
    }
    // Reached when both note and problem are None.
    return QString();
}

QString undoStateText(const QString &directory, const LastRun &run)
{
    // Made printable once here, since the folder name is set into the middle of the sentences
    // below.
    const QString folder = printableName(shownName(directory));
    switch (run.state) {
    // Ready means the undo can go ahead, so it falls through to the empty string at the end.
    case UndoState::Ready:
        break;
    case UndoState::NoRecord:
        return QStringLiteral("文件夹 ") + folder +
               QStringLiteral(" 中没有可以撤销的替换（只有备份了替换前文件的替换才能撤销）。");
    case UndoState::NoBackup:
        return QStringLiteral("文件夹 ") + folder +
               QStringLiteral(" 中最近一次的替换没有备份替换前的文件，无法撤销。");
    case UndoState::AlreadyUndone:
        return QStringLiteral("文件夹 ") + folder +
               QStringLiteral(" 中最近一次的替换已经撤销过了。");
    case UndoState::Unreadable:
        return QStringLiteral("文件夹 ") + folder +
               QStringLiteral(" 的 bak 中的替换记录无法读取，无法撤销。");
    case UndoState::TooBig:
        // The limit of 256 MB is written into the sentence, not computed from a constant, so the
        // words must be changed by hand if the limit changes.
        return QStringLiteral("文件夹 ") + folder +
               QStringLiteral(" 的 bak 中的替换记录太大（超过 256 MB），无法撤销。");
    case UndoState::Busy:
        return QStringLiteral("文件夹 ") + folder +
               QStringLiteral(" 中有一次替换（或另一次撤销）正在进行，请等它结束后再撤销。");
    case UndoState::OtherFolder:
        return QStringLiteral("文件夹 ") + folder +
               QStringLiteral(" 的 bak 中的替换记录是另一个文件夹的（两个文件夹共用一个 bak），"
                              "无法撤销。");
    case UndoState::FolderFailed:
        // The one state that uses run.reason.
        return folderErrorText(folder, run.reason);
    }
    return QString();
}

QString undoFinalMessageText(qint64 restoredCount)
{
    // Spaced as in finalMessageText, with signedNumberText adding the second blank.
    return QStringLiteral("共恢复了 ") + signedNumberText(restoredCount) +
           QStringLiteral(" 个文件的内容！");
}

QString restoredBeforeText(qint64 count)
{
    return QStringLiteral("另有 ") + numberText(count) +
           QStringLiteral(" 个文件已在之前的撤销中恢复。");
}

QString unreachedText(qint64 count)
{
    return QStringLiteral("替换记录不完整（写入时被中断）：bak 中还有 ") + numberText(count) +
           QStringLiteral(" 个备份不在记录里，这些文件无法撤销，它们的备份仍在 bak 中。");
}

QString recordFailedText(const QString &reason)
{
    // Speaks of the whole run, whereas Problem::RecordFailed speaks of one file. The brackets are
    // written whatever the reason is, so a reason that is not empty is expected.
    return QStringLiteral("无法写入撤销记录（") + reason +
           QStringLiteral("），替换已停止，其余的文件没有处理；已替换的文件仍可撤销。");
}

QString restoredFileLine(const QString &path)
{
    return path + QStringLiteral("：已恢复为替换前的内容");
}

} // namespace zembrit
