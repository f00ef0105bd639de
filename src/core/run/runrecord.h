#pragma once
// The record of a folder's last run that changed files, kept in its bak: when, the texts, and
// for each file the run put in place with a back-up, its name as the system's bytes, a digest
// of what its back-up holds and one of what the run wrote. An undo (undo.h) trusts a file to be
// the run's only where both digests still hold. A run puts its record in place of the last one
// whole, through a temporary file and a rename, so it is always one run's; then each commit
// appends a line for each of its files, synced before their renames, so that the record's
// writes grow with the files changed and not with their square. A last line cut short by a
// crash names files that were never renamed. An undo adds a line for each file it put back or
// found changed for good, so that the next one takes up only those it could not do yet (a
// read-only file).
#include "core/files/contentdigest.h"
#include "core/files/systemvalues.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace zembrit
{

struct RecordedFile {
    QByteArray name;          // the system's bytes of the name in the run's folder
    QByteArray backupDigest;  // digest of bak/<name> once the run put it there
    QByteArray writtenDigest; // digest of what the run wrote
    bool restored = false;    // an undo has put it back
    bool leftAlone = false;   // an undo found it changed for good (changed since, back-up gone)
};

struct RunRecord {
    QDateTime when; // UTC, when the run started
    QString findText;
    QString replacementText;
    bool backUp = true; // a run without back-up keeps no files, only that it was one
    bool undone = false;
    // The folder the run was in (volume and id), where known: a bak two folders share holds
    // the record of one of them.
    QString folder;
    // The hash of the files' digests: an earlier version's record holds its own.
    ContentDigest::Kind digestKind = ContentDigest::Kind::Fast;
    QList<RecordedFile> files;
    // Its last line has no end: the run was cut off while it wrote it (a crash, a full disk).
    bool cutShort = false;
};

namespace runrecord
{
// The record's name in bak: hidden, and never the name of a temporary file of ours.
inline constexpr char fileName[] = ".zembrit-last-run";
// How a record names the folder of the run: its volume and id.
QString folderKey(const OpenFolder &folder);

enum class Found { Yes, No, Unreadable, TooBig };
// Reads the record in bak, itself and not through a link; stamp, when given, takes the stamp of
// what was read, for append. A name that is not one plain name of the folder (a separator, "..",
// a NUL, nothing) makes the record Unreadable: no run writes one.
Found read(const OpenFolder &bak, RunRecord &record, FileStamp *stamp = nullptr);
// Whether name can be a name a run recorded: one entry of its folder, nothing that leads out.
bool isPlainName(QByteArrayView name);
// Puts record in place of the last one: written, synced, then renamed over it. written, when
// given, is set to the stamp of the record written, for append.
SystemError write(const OpenFolder &bak, const RunRecord &record, FileStamp *written = nullptr);
// The lines that put a file on the list and take it off again, for append.
QByteArray fileLine(const RecordedFile &file);
QByteArray dropLine(const QByteArray &name);
// The lines an undo adds for a file it put back, and for one it left alone for good.
QByteArray restoredLine(const QByteArray &name);
QByteArray leftAloneLine(const QByteArray &name);
// Appends lines to the record written (place: its stamp, kept up to date) and syncs them; false
// where it could not or where the record in bak is no longer that one (another run's): the
// caller writes the record whole. error, when given, takes the system's reason of a failure.
bool append(const OpenFolder &bak, FileStamp &place, const QByteArray &lines,
            SystemError *error = nullptr);
} // namespace runrecord

// A run's side of its record: the files of a commit are added before their renames and taken
// off again where the commit failed, the record written each time, so that a run killed part
// way leaves a list of all it may have done.
class RunRecorder
{
public:
    RunRecorder(const QString &findText, const QString &replacementText, bool backUp);
    // The run's folder, named in the record.
    void setFolder(const OpenFolder &folder) { m_record.folder = runrecord::folderKey(folder); }

    // name is about to be put in place with its back-up in bak.
    void add(const QString &name, const QByteArray &backupDigest, const QByteArray &writtenDigest);
    // name was not put in place after all.
    void remove(const QString &name);
    // A file changed without back-up: an earlier run's record in bak is replaced by one that
    // says so, and nothing can be undone (a bak without a record is left as it is).
    void noteWithoutBackup();
    // Writes the record when something was noted since it was last written. False where the
    // files noted could not be put on it (error says why): they must not be renamed.
    bool save(const OpenFolder &bak);
    const SystemError &error() const { return m_error; }

private:
    RunRecord m_record;
    bool m_dirty = false;
    bool m_disabled = false; // a file of the run has the record's name
    bool m_saved = false;
    bool m_earlier = false; // bak held a record of an earlier run, m_earlierRecord
    RunRecord m_earlierRecord;
    QByteArray m_unwritten; // the lines of the files noted since the record was last written
    bool m_inPlace = false; // the record in bak is this run's, m_place, up to m_unwritten
    FileStamp m_place;
    SystemError m_error;
};

} // namespace zembrit
