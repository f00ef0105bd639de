#pragma once
// The system's calls under the commit protocol of filesystem.cpp: one file per system
// (system_posix.cpp, system_windows.cpp). Each is one step of the system's, names taken relative
// to folders opened once, and returns the system's own error; what a result means for the
// user's files is decided in filesystem.cpp alone. Internal to src/core/replace.
#include "core/files/systemvalues.h"
#include "core/report/outcome.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace zembrit::sys
{

using Handle = qintptr; // a descriptor or a HANDLE; -1 for none

// Names in a folder as the system takes them (POSIX: its bytes; Windows: UTF-8). Empty for a
// name that cannot be turned into them.
QByteArray nameBytes(const QString &name);
// The name cut to at most units of the system's own (bytes; UTF-16 units on Windows), never
// inside a character.
QByteArray cutName(const QByteArray &name, qsizetype units);
// Whether two names in one folder name the same entry (Windows: case-blind).
bool sameName(const QByteArray &a, const QByteArray &b);

// The error that says the name is taken already.
bool isAlreadyThere(const SystemError &error);
// The error that says nothing has the name.
bool isNotThere(const SystemError &error);
// The errors of a file system or situation that takes no hard link.
bool refusesLinks(const SystemError &error);
// The error that says a nameless file cannot be made here.
bool isUnsupported(const SystemError &error);

// Whether a stamp taken again after our own link or rename of a file shows its change time
// moved (POSIX's ctime; Windows keeps none in a stamp).
bool stampsChangeTime();
// Whether a file can be renamed, or renamed over, while this run holds it open (POSIX); where
// not (Windows), the caller lets go of it first.
bool renamesOpenFiles();
// Whether a rename from one name of a file over another name of the same file may do nothing
// and leave its source name, which the caller then removes: Windows, whose renames wine does
// the POSIX way (Windows itself drops the name). POSIX: left as its rename leaves it.
bool renameMayLeaveSource();

// How many more descriptors this process may open (POSIX: its RLIMIT_NOFILE less those open);
// -1 where the system sets no bound a run could reach (Windows: handles).
qint64 descriptorsLeft();

// Folders.
SystemError openFolder(const QString &path, Handle &folder);
// The subfolder name of parent, made first when nothing of that name is there.
SystemError openOrMakeFolder(const OpenFolder &parent, const QByteArray &name, Handle &folder);
void closeFolder(Handle &folder);
// Holds the folder for this run, and calls sweep first when no other run holds it, while the
// other runs that start there meanwhile wait.
void holdFolder(const OpenFolder &folder, const std::function<void()> &sweep);
// Holds the folder alone, for an undo, calling sweep first; false, holding nothing, while a run
// or another undo holds it. Runs that start there meanwhile wait where the system lets them.
bool holdFolderAlone(const OpenFolder &folder, const std::function<void()> &sweep);
// Holds the folder as a run's own, where it is not the run's folder (the home of a link).
void shareFolder(const OpenFolder &folder);
// The names of the entries that may be files (folders may be left out).
std::vector<QByteArray> folderEntries(const OpenFolder &folder);
enum class Mark { NotAFile, Marked, Unmarked, NoMarksHere, Unknown };
// Our temporary mark on the entry (temporaryname::mark), its value in value when Marked;
// Unmarked for a file without it where the file system keeps user attributes, NoMarksHere
// where it keeps none. links: the entry's number of names.
Mark temporaryMark(const OpenFolder &folder, const QByteArray &name, QByteArray &value,
                   quint64 &links);
// Whether the process may still be running (a number the system has no process for: yes).
bool processAlive(qint64 pid);
void removeIn(const OpenFolder &folder, const QByteArray &name);
// Makes the renames done in the folder durable.
SystemError syncFolder(const OpenFolder &folder);
// The folder's own stamp (volume and id).
bool stampOfFolder(const OpenFolder &folder, FileStamp &stamp);

// Files.
struct FileFacts {
    FileStamp stamp;
    FileOutcome::Node node = FileOutcome::Node::RegularFile;
    quint32 mode = 0; // POSIX mode; Windows attributes
    quint32 owner = 0;
    quint32 group = 0;
    quint64 links = 1;
    bool isLink = false; // the name is a symbolic link (followed)
};
// Opens name in folder for reading, following links, never blocking; anything but a regular
// file is left unopened or only opened to tell its kind (facts.node).
SystemError openFile(const OpenFolder &folder, const QByteArray &name, Handle &file,
                     FileFacts &facts);
// Opens the entry itself for reading (not through a link), never blocking, from the disk
// rather than from pages cached before where the system allows; regular tells its kind.
SystemError openEntry(const OpenFolder &folder, const QByteArray &name, Handle &file,
                      FileStamp &stamp, bool &regular);
void closeFile(Handle &file);
// Where an open file is. foundByPath is set when the system could tell only by a path (no
// /proc): the caller checks that it leads to the file.
struct Location {
    QString folder;
    QByteArray name;
    QByteArray foundByPath;
};
SystemError whereIs(Handle file, const OpenFolder &folder, const QByteArray &name, Location &where);
// File systems whose attributes the system caches, so that another program's change may not
// show in them yet (network and FUSE file systems).
bool cachesAttributes(Handle file);

SystemError stampOfFile(Handle file, FileStamp &stamp, quint64 *links = nullptr);

// An exclusive lock of the file's among runs of this program, so that two never interleave on
// it (POSIX: flock, through a descriptor of its own where the file system wants one open for
// writing; Windows: a named mutex for the file's identity). busy: another holder has it. An
// error where the file system keeps no locks. lock holds what must stay open (or -1).
SystemError tryLockFile(Handle file, const FileStamp &stamp, Handle &lock, bool &busy);
void unlockFile(Handle file, Handle &lock);
// Whether another holds the lock of the file stamped so, asked without opening it, where the
// system can tell (Windows); false where it cannot, and the caller opens the file to try.
bool lockHeld(const FileStamp &stamp);

// A promise from the system that no program opens the file for writing unnoticed while it is
// held (Linux: a read lease; a writer that opens the file meanwhile waits until it is dropped).
enum class Lease {
    Held,
    WriterOpen,  // another program holds it open for writing
    Unavailable, // the system gives none here (network folders, another user's file)
};
Lease takeLease(Handle file);
// Whether a program began to open the file for writing while the lease was held.
bool leaseBroken(Handle file);
void dropLease(Handle file);
// The stamp of the entry name in folder: POSIX the entry itself; Windows through a link, as
// its paths open.
bool stampAt(const OpenFolder &folder, const QByteArray &name, FileStamp &stamp);
// The same through a link.
bool stampThrough(const OpenFolder &folder, const QByteArray &name, FileStamp &stamp);
bool stampOfPath(const QByteArray &path, FileStamp &stamp);
// Whether the entry is a regular file itself, not a link or a folder.
bool isPlainFile(const OpenFolder &folder, const QByteArray &name);
// Whether the file read is no longer at its name as it was read (POSIX asks the open file:
// no names left, or another stamp; Windows, where a deleted open file still shows, its name).
bool goneSinceRead(Handle file, const OpenFolder &home, const QByteArray &name,
                   const FileStamp &read);
// Whether this user may write the file; readOnly for a file that no one may (its mode or
// attribute) or that the system refuses this user.
SystemError checkWritable(const OpenFolder &home, const QByteArray &name, quint32 mode,
                          bool &readOnly);

SystemError seekStart(Handle file);
// One read: at most size bytes; got 0 at the end.
SystemError readSome(Handle file, char *buffer, qsizetype size, qsizetype &got);
// One read at offset, leaving the file's position where it was.
SystemError readAt(Handle file, qint64 offset, char *buffer, qsizetype size, qsizetype &got);
SystemError writeAll(Handle file, const char *data, qsizetype size);
SystemError syncFile(Handle file);
// Starts writing that part of the file to disk, without waiting for it, where the system can be
// asked to (Linux); elsewhere nothing.
void startWriteBack(Handle file, qint64 offset, qint64 size);
// The content of the file read on disk, where it is the back-up (linked into bak).
SystemError syncRead(Handle file, const OpenFolder &home, const QByteArray &name,
                     const FileStamp &read);

// New files. A nameless one (POSIX with O_TMPFILE and /proc), which a killed run cannot leave.
SystemError createNameless(const OpenFolder &folder, Handle &file);
// A new file of that name, for this user alone, hidden where the system hides files.
SystemError createNamed(const OpenFolder &folder, const QByteArray &name, Handle &file);
// The regular file name itself (not through a link), opened to write at its end.
SystemError openToAppend(const OpenFolder &folder, const QByteArray &name, Handle &file);
// Whether an open file can be linked (linkOpen) rather than by its name (linkName).
bool canLinkOpen();
SystemError linkOpen(Handle file, const OpenFolder &to, const QByteArray &name);
SystemError linkName(const OpenFolder &from, const QByteArray &fromName, const OpenFolder &to,
                     const QByteArray &name);
// The owner and group of a file (Windows: none, 0).
SystemError ownerOf(Handle file, quint32 &owner, quint32 &group);
// Sets them; -1 for one that stays.
SystemError setOwner(Handle file, quint32 owner, quint32 group);
// Makes the extended attributes of to exactly those of from, ACLs among them; an error only
// where to may be left with an access ACL that from lacks. Windows: at readyToReplace.
SystemError copyAttributes(Handle from, Handle to);
// The permission bits (Windows: nothing).
SystemError setMode(Handle file, quint32 mode);
void markTemporary(Handle file, const QByteArray &tag);
// The temporary file is about to take its real name: our mark goes (Windows: the attributes
// of the file read come, no longer hidden).
void unmarkTemporary(Handle file, quint32 sourceMode);
// Right before the renames. Windows: the new file takes the access rules, attributes and
// creation time of the file read. POSIX: nothing (the new file took all at its start).
void readyToReplace(Handle source, Handle newFile, quint32 sourceMode);
// Renames from over to in folder, replacing it.
SystemError renameIn(const OpenFolder &folder, const QByteArray &from, const QByteArray &to);

} // namespace zembrit::sys
