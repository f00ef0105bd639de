#pragma once
// What a run did to one file: a plain value, with the system's own reason where there is one.
// The window and the command line turn it into words (texts/runtexts.h).
#include <QObject>
#include <QString>

namespace zembrit
{

struct FileOutcome {
    Q_GADGET
public:
    enum Kind {
        Changed,   // rewritten with the new content
        Unchanged, // nothing to replace, or every match already reads as its replacement
        Skipped,   // left untouched on purpose (binary, unknown encoding, ...)
        Failed,    // a file operation failed, or the run stopped; the file is as it was
    };
    // Why a file was left as it was, or failed: set on Skipped and Failed alone.
    enum class Problem {
        None,
        NotRegularFile,    // a pipe, device, socket or folder; node says which
        NameNotText,       // the name cannot be turned into the bytes on disk
        Binary,            // a NUL byte
        MixedUtf8,         // mostly UTF-8, with stray bytes of something else
        BadUtf16,          // a UTF-16 mark, but an odd length or a lone surrogate
        UnknownEncoding,   // no encoding reads it cleanly
        Utf16WithoutMark,  // NULs at every other byte: UTF-16 text, but no mark says which order
        GuessUnreadable,   // the encoding the detector names does not read it; encoding says which
        UncertainEncoding, // a guessed encoding, and the texts would change where it matters
        // A sibling or variant of encoding (a code page like it, a vendor's form of it) would read
        // the texts' bytes as other characters, and the file does not show which one it is.
        ReadersDisagree,
        NoConverter,        // an encoding known by its escapes that the system cannot convert
        RoundTrip,          // read in encoding, but it does not give back the same bytes
        Unencodable,        // the new text cannot be written in encoding
        ReadOnly,           // no write permission bit is set, or the user may not write it
        ReadFailed,         // system reason
        BackupFolderFailed, // bak could not be made; system reason
        BackupFolderShared, // bak is the bak of another folder of the command (sameAs names it)
        BackupFailed,       // the copy into bak failed; system reason
        BackupIsTarget,     // bak/<name> is the file itself
        WriteFailed,        // system reason
        OwnerNotKept,       // the new file could not get the old owner or group; system reason
        AccessNotKept,      // the new file could not lose an ACL the old one lacks; system reason
        ChangedDuringRun,   // someone else changed, moved or deleted it meanwhile
        OpenForWriting,     // another program holds it open for writing (a log): not replaced
        SameFile,           // another name of a file this run already did (sameAs names it)
        Stopped,            // the run was stopped inside this file
        // An undo's: the file is no longer what the run wrote (another program changed it)
        ChangedSinceRun,
        BackupGone,    // an undo's: bak/<name> is no longer there to be put back; system reason
        BackupChanged, // an undo's: bak/<name> no longer holds the file's old content
        LinkLeadsOut,  // an undo's: the name is a link to a file outside the folder
        GoneSinceRun,  // an undo's: nothing has the name any more (deleted or renamed away)
        BackupIsLink,  // an undo's: bak/<name> is a link, not the back-up the run made
        // An undo's: another program changed, moved or deleted it while it was put back
        ChangedDuringUndo,
        UndoStopped, // the undo was stopped before this file was put back
        LockedByRun, // an undo's: a run holds the file's lock, working on it
        OwnFile,     // the undo record or a temporary file of this program's: never a target
        BackupWouldBeRecord, // its back-up would take the place of the undo record in bak
        // The undo record could not be written (system reason): the file was not replaced,
        // and the run stopped there
        RecordFailed,
    };
    Q_ENUM(Problem)
    // A word on a changed file, which lists it after the count: set on Changed alone.
    enum class Note {
        None,
        // Its copy in bak could not get the file's owner or group (the group's permission bits
        // are then cleared where the group is not the file's); system reason.
        BackupOwnerNotKept,
        // A program that had it open wrote to the old file after the check: the write is in the
        // back-up where that is a link of the old file (backupHoldsIt), or gone.
        WrittenAfterReplace,
    };
    Q_ENUM(Note)
    // Generated: a file whose size says 0 but whose reading gives bytes, made up by the system
    // as it is read (/proc, /sys).
    enum class Node {
        RegularFile,
        Folder,
        Pipe,
        CharDevice,
        BlockDevice,
        Socket,
        Generated,
        Other
    };
    Q_ENUM(Node)

    Kind kind = Unchanged;
    Problem problem = Problem::None;
    Note note = Note::None;
    QString systemReason; // the system's own words, given with every systemError; shown as is
    int systemError = 0;  // errno (or the system's error code) behind systemReason
    QString encoding;     // for RoundTrip, Unencodable and the guesses
    Node node = Node::RegularFile;
    qint64 replacements = 0;    // of a changed file: the matches that now read differently
    QString sameAs;             // SameFile: the name it was done by
    bool backupHoldsIt = false; // Note::WrittenAfterReplace: the old file is bak/<name>

    static FileOutcome changed(qint64 replacements = 0)
    {
        FileOutcome outcome;
        outcome.kind = Changed;
        outcome.replacements = replacements;
        return outcome;
    }
    // The file as it was, nothing wrong: the outcome of a file with nothing to replace, and of
    // each step on a file's way that went well (until its rename the file is as it was).
    static FileOutcome unchanged() { return {}; }
    static FileOutcome skipped(Problem problem)
    {
        FileOutcome outcome;
        outcome.kind = Skipped;
        outcome.problem = problem;
        return outcome;
    }
    static FileOutcome failed(Problem problem, int systemError = 0,
                              const QString &systemReason = QString())
    {
        FileOutcome outcome;
        outcome.kind = Failed;
        outcome.problem = problem;
        outcome.systemError = systemError;
        outcome.systemReason = systemReason;
        return outcome;
    }
    // Left alone or failed: problem says why.
    bool isProblem() const { return kind == Skipped || kind == Failed; }
    // Whether the file is listed after the count: left alone or failed, or changed with a note.
    bool isListed() const { return isProblem() || note != Note::None; }
};

} // namespace zembrit
