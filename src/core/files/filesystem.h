#pragma once
// What a run asks of the file system, in one place: the commit protocol, written once
// (filesystem.cpp), over the system's own calls (system.h: system_posix.cpp or
// system_windows.cpp, chosen by the build). Names are taken relative to
// folders opened once, so a folder renamed during a run leaves nothing behind; a target is opened
// without blocking and only a regular file is read; a changed file's new content goes to a new file
// beside it (nameless where the file system allows) and replaces the target by a rename, after a
// check that the target is still the very file that was read.
#include "core/files/contentdigest.h"
#include "core/files/systemvalues.h"
#include "core/report/outcome.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace zembrit
{

// Our temporary files are named ".<name>.zembrit-<pid>-<run>-XXXXXX": the process, a random
// token of this process's, and six random letters. A name of that form alone never makes a file
// ours: where the file system has user attributes, ours carry temporaryMark (holding
// "<pid>-<run>"); a file without it is taken as ours only when the process it names is gone.
namespace temporaryname
{
// "<pid>-<run>" of this process.
const QByteArray &runTag();
// ".zembrit-<pid>-<run>-XXXXXX", to follow ".<name>".
QByteArray suffix();
// Whether name has the form; tag and pid are those it names.
bool parse(QByteArrayView name, QByteArray &tag, qint64 &pid);
} // namespace temporaryname

// A folder, opened once.
class Folder : public OpenFolder
{
public:
    Folder() = default;
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    SystemError open(const QString &path);
    // The subfolder name of parent, made first when nothing of that name is there.
    SystemError openOrMake(const Folder &parent, const QString &name);
    // Holds the folder for this run. When no other run holds it, the temporary files that a
    // killed run left in it are removed first (only those it can tell are ours).
    void holdAndSweep();
    // Holds the folder with no run in it, for an undo, and sweeps it; false while another run
    // or undo holds it.
    bool holdAlone();
    // Makes the renames done in it durable.
    SystemError sync() const;
    // Whether the folder is on the volume (FileStamp::volume); false when that cannot be told.
    bool isOnVolume(quint64 volume) const;
    // Whether its file system caches attributes (network and FUSE file systems), so that a
    // change by another program may not show in them yet; asked once.
    bool cachesAttributes() const;

private:
    friend class SourceFile;
    friend class Replacement;
    void close();
    // Removes the temporary files a killed run left here (only those it can tell are ours).
    void sweep();

    mutable int m_cachesAttributes = -1; // not asked yet
    mutable bool m_volumeKnown = false;
    mutable quint64 m_volume = 0;
};

// A file as the system knows it whatever its name: volume and id, and the size and time of its
// last change, without which an id freed and given to a new file could pass for the old one.
struct FileIdentity {
    quint64 volume = 0;
    quint64 id = 0;
    qint64 size = 0;
    qint64 modified = 0;
};

// A target as found and read.
class SourceFile
{
public:
    SourceFile();
    ~SourceFile();
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    // Opens name in folder, following links, without ever blocking. Anything but a regular file
    // is refused with its kind; a name that cannot be turned into the bytes on disk, too.
    FileOutcome open(const Folder &folder, const QString &name);
    // Opens name only to look at its content, where it is a regular file and no link: false
    // otherwise (open() then says why, or finds the link's folder). Safe on several threads at
    // once over one folder, once the folder has been asked cachesAttributes().
    bool openToLook(const Folder &folder, const QString &name);
    qint64 size() const { return m_stamp.size; }
    const FileStamp &stamp() const { return m_stamp; }
    // Whether the name opened is a link (open() followed it).
    bool isLink() const { return m_isLink; }
    // The file itself, once open() found it: its folder and its name there.
    const Folder &homeFolder() const { return *m_home; }
    const QByteArray &homeName() const { return m_homeName; }
    // Whether the file itself is an entry of folder: its name is no link, or a link to a file
    // beside it.
    bool isEntryOf(const Folder &folder) const;
    FileIdentity identity() const
    {
        return {m_stamp.volume, m_stamp.id, m_stamp.size, m_stamp.modified};
    }

    // Locks the file against other runs of this program, from before it is read until after
    // its rename, so that two runs never interleave on it (filesystem.cpp). False with busy
    // while another holds it; true also where the file system keeps no locks.
    bool tryLock(bool &busy);
    // Whether another run holds the lock of the file stamped so, where that can be asked
    // without opening it (Windows, which renames over no file held open); else false, and the
    // file is opened to try.
    static bool lockHeld(const FileStamp &stamp);

    // Reads from the start again.
    SystemError rewind();
    // Fills buffer as far as the file goes; returns the bytes read, 0 at the end, -1 on error.
    qsizetype read(char *buffer, qsizetype size, SystemError &error);
    // From the next reading from the start on, read() takes a digest of what it reads
    // (ContentDigest::Kind::Fast), so that a reading the run makes anyway tells what the file
    // held: no reading of its own for it.
    void digestReadings();
    // The digest of the last reading from the start, where it went to the file's end; empty
    // otherwise (or where readings are not digested).
    QByteArray readingDigest() const;

    // A target with no write permission bit (root included) or that this user may not write
    // is not replaced.
    FileOutcome checkWritable() const;
    // Whether a new file beside it could be given its owner and group (a run that writes
    // nothing asks, where a rewrite would find out by trying).
    FileOutcome checkOwnerCanBeKept() const;
    // Whether the file's stamp is still the one it was opened with: nobody else has touched it
    // since (as far as its attributes show; see contentAsRead).
    bool stampAsRead() const;
    // Whether its file system caches attributes (network and FUSE file systems), so that a
    // change by another program may not show in them yet.
    bool cachesAttributes() const { return m_cachesAttributes; }

private:
    friend class Replacement;
    FileOutcome openName(const Folder &folder, const QByteArray &bytes);
    // Where attributes are cached: whether the file at its name, read afresh, still holds the
    // bytes of the last reading from the start.
    bool contentAsRead() const;

    qintptr m_handle = -1;
    qintptr m_lock = -1;   // what holds the lock, where it is not m_handle
    qint64 m_position = 0; // of the next read
    FileStamp m_stamp;
    quint32 m_mode = 0;
    quint32 m_owner = 0;
    quint32 m_group = 0;
    quint64 m_links = 1;
    const Folder *m_home = nullptr; // the folder that holds the file itself (a link resolved)
    Folder m_linkHome;              // that folder, where the name is a link
    QByteArray m_homeName;          // its name there
    bool m_isLink = false;
    bool m_cachesAttributes = false;
    // A digest of the bytes of the last reading from the start: asked for, or where attributes
    // are cached (contentAsRead).
    std::unique_ptr<ContentDigest> m_readDigest;
    qint64 m_readBytes = 0;
    bool m_readToEnd = false; // the last reading from the start reached the file's end
};

// One changed file on its way: its new content, written beside it, and its back-up, until the
// commit puts both in place or the replacement is dropped (the destructor cleans up).
class Replacement
{
public:
    Replacement() = default;
    ~Replacement();
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    // Starts the new file beside source, with its owner, group, permissions and extended
    // attributes; backup (may be null) is the folder where bak/<name> goes.
    FileOutcome start(std::unique_ptr<SourceFile> source, const Folder *backup,
                      const QString &name);
    SourceFile &source() { return *m_source; }
    FileOutcome write(const char *data, qsizetype size);
    qint64 written() const { return m_written; }
    // The new file gets this modification time (a FileStamp's) once written, before its sync.
    void keepModified(qint64 modified)
    {
        m_modified = modified;
        m_keepModified = true;
    }

    // Gives the file read back, the new file dropped (as the destructor drops it).
    std::unique_ptr<SourceFile> giveBack();

    // May run on a helper thread, several at once: the new content, and the back-up's content,
    // on disk. The replacement fails with the returned outcome if it is a problem.
    FileOutcome syncData();
    // The commit's step on the run's thread: the back-up reaches bak/<name>, then the new content
    // the target's name, each by a rename, right after a check that the target is still the
    // very file that was read; if it is not, nothing is replaced. Leaves the folders to sync.
    FileOutcome putInPlace();
    const Folder &home() const { return *m_source->m_home; }
    const Folder *backupFolder() const { return m_backup; }
    const QString &name() const { return m_name; }
    // Once in place: the new file's identity, as a second name of it would show it.
    FileIdentity placedIdentity() const { return m_placed; }

private:
    // bak/<name> must not lead to the file itself; another name of it is replaced by the back-up.
    FileOutcome checkBackupName();
    // The new file beside the source, as much like it as the system allows.
    FileOutcome createNewFile();
    FileOutcome copyIntoBackup();
    // bak/<name> as another name of the file read, under a temporary name; a copy where the
    // file system takes no link. expected takes the file's stamp after the link.
    FileOutcome linkBackup(FileStamp &expected);
    // The file's stamp after our own link or rename of it changed its change time; a change of
    // anything else is someone else's.
    FileOutcome refreshAfterOwnLink(FileStamp &expected) const;
    void discard();
    // Changed, with a word on a back-up that could not have the file's owner or group, or on a
    // write that reached the old file after the check.
    FileOutcome changedOutcome(bool writtenAfterCheck) const;

    std::unique_ptr<SourceFile> m_source;
    const Folder *m_backup = nullptr;
    FileIdentity m_placed;
    QString m_name;
    qintptr m_handle = -1;       // the new file
    QByteArray m_tempName;       // its name, when the file system gave it none of its own
    qintptr m_backupHandle = -1; // a copy made for bak, when linking cannot be used
    QByteArray m_backupTempName; // the back-up's name in bak until its rename
    bool m_linkBackup = false;   // bak/<name> becomes another name of the file read
    // bak/<name> is already another name of it, which the back-up's rename drops.
    bool m_backupReplacesLink = false;
    int m_backupNote = 0; // why the copy in bak could not have the file's owner or group
    qint64 m_written = 0;
    qint64 m_writtenBack = 0; // the new file's bytes sent on their way to the disk
    qint64 m_modified = 0;
    bool m_keepModified = false;
};

} // namespace zembrit
