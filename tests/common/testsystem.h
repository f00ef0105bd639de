#pragma once
// What the tests need from the system they run on, in one place: one implementation file per
// system (testsystem_posix.cpp, testsystem_windows.cpp), chosen by CMake, so that a test reads
// the same on every system. A case built on something a system lacks asks for it with
// TESTSYSTEM_NEED, which skips with the reason; the helpers it then calls are never reached on
// a system without it (there they fail: false, 0 or empty).
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <map>

namespace testsystem
{

// What a test may need beyond plain files in a folder.
enum class Facility {
    OtherUsers,       // files given to other owners, a run dropped to another user (root only)
    PermissionBits,   // owners and permission bits of files, set as the test likes (root only)
    Acls,             // access control lists and extended attributes of files
    UserAttributes,   // user attributes of files (the mark of our temporary files)
    SmallVolumes,     // a small file system of the test's own (root only)
    SymbolicLinks,    // symbolic links made by anybody
    SpecialFiles,     // pipes, sockets and links to devices in a folder
    ByteNames,        // file names of any bytes, not only text
    CachedAttributes, // file systems that serve a file's attributes from a cache, told apart
    GigabyteFiles,    // files of gigabytes read quickly enough for a test
};

// Why the system cannot give the facility to this test; empty when it can.
QString missing(Facility facility);

// Skips the test (or the row) when the system lacks the facility, with the reason.
#define TESTSYSTEM_NEED(facility)                                                                  \
    do {                                                                                           \
        if (const QString why = testsystem::missing(facility); !why.isEmpty())                     \
            QSKIP(qPrintable(why));                                                                \
    } while (false)

// ---------------------------------------------------------------------------------------------
// Files

// The inode behind a name, links not followed (0 when there is none): an atomic replace gives
// the name a new one, a file left alone keeps its own. On Windows the file index.
quint64 inode(const QString &path);

// Gives the file a second name; false when that fails.
bool hardLink(const QString &existing, const QString &newName);

// Puts from at to's name in one step, as an editor saving a file does. Windows renames over no
// file that is held open (a run holds its targets): there the old file is moved aside first and
// deleted once the new one is in, as ReplaceFileW does.
bool renameOver(const QString &from, const QString &to);

// Whether a file can be renamed over while another program holds it open (not on Windows).
extern const bool renamesOverOpenFiles;

// No write permission bit (root too is refused then), or on Windows the read-only attribute.
bool makeReadOnly(const QString &path);
// How a row that made its file so names it.
extern const char *const readOnlyName;

// One entry of a folder, links not followed.
struct Entry {
    enum Kind { Missing, Folder, SymbolicLink, File } kind = Missing;
    // For a file, what the system keeps of it besides its bytes (inode, mode and owner; on
    // Windows the file index and attributes): equal when nothing replaced or changed it.
    QString attributes;
};
Entry entry(const QString &path);

// A file's status, links followed; ok is false when there is no such file.
struct Status {
    bool ok = false;
    quint64 inode = 0;
    uint mode = 0; // permission bits, set-id bits included
    uint owner = 0;
    uint group = 0;
};
Status status(const QString &path);

bool setOwner(const QString &path, uint owner, uint group);
bool setMode(const QString &path, uint mode);

// The extended attributes of a file, ACLs among them (system.posix_acl_access).
std::map<QByteArray, QByteArray> extendedAttributes(const QString &path);
bool setExtendedAttribute(const QString &path, const char *name, const QByteArray &value);
// Runs setfacl with the arguments (Debian package acl, installed by scripts/setup.sh).
bool setfacl(const QStringList &arguments);

// A pipe or a socket made at path.
bool makePipe(const QString &path);
bool makeSocket(const QString &path);
bool isPipe(const QString &path);
bool isSocket(const QString &path);

// Files named by the system's bytes, for names that are no text: written, read ("<unreadable>"
// when it cannot be opened) and removed.
bool writeNamed(const QByteArray &path, const QByteArray &content);
QByteArray readNamed(const QByteArray &path);
void removeNamed(const QByteArray &path);
// Gives the file named so to owner and group (Windows: nothing to give).
bool setOwnerNamed(const QByteArray &path, uint owner, uint group);

// ---------------------------------------------------------------------------------------------
// Errors, in the system's own codes and words

// Renaming a file over a folder.
extern const int renameOverFolderError;
// A path through an ordinary file, as if it were a folder.
extern const int notAFolderError;
// What another program's hold on a file gives a rename over it (see renamesOverOpenFiles).
extern const int heldOpenError;
// The reason the system gives for a name that is not there, and for a folder that is not
// there (Windows says its path is not found).
QString notFoundReason();
QString folderNotFoundReason();

// ---------------------------------------------------------------------------------------------
// Users, volumes, processes

// The user and group "nobody" (and "nogroup") on Debian.
constexpr uint nobody = 65534;
bool isRoot();
// Whether user (and a group of the same number, no others) may read path: a child dropped to
// them tries.
bool readableBy(uint user, const QString &path);
// Drops this process to the user of that name, every group too; false, with a word on standard
// error, when it cannot.
bool becomeUser(const char *name);
// Has the process run as that user (all groups too) once started; it exits with 126 when it
// cannot. Where the system has no other users, nothing changes.
void runAsUser(QProcess &process, uint user);

// A tmpfs of size bytes at path (made if need be); false with reason set when the system
// refuses. unmount takes it away again.
bool mountSmallVolume(const QString &path, qint64 size, QString &reason);
void unmount(const QString &path);

// Ends this process at once, as a kill from outside would.
[[noreturn]] void killSelf();
// Has this process killed when the one that started it ends (a test killed by its time limit
// takes its children with it); nothing where the system cannot.
void endWithParent();
// The peak resident size of this process so far, and of another running one, in KiB; -1 when
// it cannot be told.
qint64 ownPeakResidentKiB();
qint64 peakResidentKiB(qint64 pid);

} // namespace testsystem
