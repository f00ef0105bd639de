// The commit protocol, once for every system: our temporary files' names and their retries, the
// checks that a target is still the very file that was read, the back-up (a link where it can
// be, a copy where not), and the renames in their order. The system's own calls are in
// system_posix.cpp and system_windows.cpp (system.h).
#include "core/files/filesystem.h"

#include "core/files/system.h"
#include "core/files/systemkeep.h"
#include "core/files/testhooks.h"
#include "core/platform/fileops.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <vector>

namespace zembrit
{

namespace temporaryname
{

namespace
{
constexpr char infix[] = ".zembrit-";
constexpr qsizetype tokenLength = 16; // hex digits
constexpr int randomLength = 6;
constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool allOf(QByteArrayView text, bool (*accept)(char))
{
    for (const char c : text)
        if (!accept(c))
            return false;
    return !text.isEmpty();
}
} // namespace

const QByteArray &runTag()
{
    static const QByteArray tag = [] {
        const quint64 token = QRandomGenerator::system()->generate64();
        return QByteArray::number(QCoreApplication::applicationPid()) + '-' +
               QByteArray::number(token, 16).rightJustified(tokenLength, '0');
    }();
    return tag;
}

QByteArray suffix()
{
    QByteArray text = infix + runTag() + '-';
    for (int i = 0; i < randomLength; ++i)
        text += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return text;
}

bool parse(QByteArrayView name, QByteArray &tag, qint64 &pid)
{
    // .<name>.zembrit-<pid>-<16 hex>-XXXXXX
    const qsizetype at = name.lastIndexOf(QByteArrayView(infix));
    if (name.size() < 2 || name[0] != '.' || at < 2)
        return false;
    const QList<QByteArray> parts =
        name.sliced(at + qsizetype(sizeof infix - 1)).toByteArray().split('-');
    if (parts.size() != 3 || parts[1].size() != tokenLength || parts[2].size() != randomLength ||
        !allOf(parts[0], [](char c) { return c >= '0' && c <= '9'; }) ||
        !allOf(parts[1], [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }) ||
        !allOf(parts[2], [](char c) { return QByteArrayView(letters).contains(c); }))
        return false;
    bool ok = false;
    pid = parts[0].toLongLong(&ok);
    if (!ok || pid <= 0)
        return false;
    tag = parts[0] + '-' + parts[1];
    return true;
}

} // namespace temporaryname

namespace
{

using Problem = FileOutcome::Problem;

// A big new file is sent on its way to the disk in parts of this size while it is written: the
// disk works while the run reads and searches, and the sync before the rename finds most of it
// there already (a 210 MB file's sync was a sixth of its run).
constexpr qint64 writeBackBytes = 8 * 1024 * 1024;

// POSIX permission bits, as a mode holds them (Windows' attributes pass through setMode, which
// takes none there).
constexpr quint32 allPermissionBits = 07777; // set-user, set-group and sticky too
constexpr quint32 accessBits = 0777;         // read, write and run, for owner, group and others
constexpr quint32 groupAccessBits = 0070;

FileOutcome failure(Problem problem, const SystemError &error)
{
    return FileOutcome::failed(problem, error.code, error.text);
}

FileOutcome notRegular(FileOutcome::Node node)
{
    FileOutcome outcome = FileOutcome::skipped(Problem::NotRegularFile);
    outcome.node = node;
    return outcome;
}

bool sameFile(const FileStamp &a, const FileStamp &b)
{
    return a.volume == b.volume && a.id == b.id;
}

// The stamp the system gives for a file last stamped known; the one known where a test has
// attributes served stale.
FileStamp stampSeen(const FileStamp &fresh, const FileStamp &known)
{
    return staleAttributes() ? known : fresh;
}

// Windows renames no file held open, nor over one: there the run lets go of it first. Elsewhere
// the handle stays, for the lease and the look at the old file after the rename.
void letGoForRename(sys::Handle &file)
{
    if (!sys::renamesOpenFiles())
        sys::closeFile(file);
}

// Renames from over to in folder, from gone after; where the system may leave it (a rename
// between two names of one file, when from had meanwhile become another name of the file at
// to), it is removed.
SystemError renameOver(const OpenFolder &folder, const QByteArray &from, const QByteArray &to)
{
    if (const SystemError error = sys::renameIn(folder, from, to); error.failed())
        return error;
    if (sys::renameMayLeaveSource())
        sys::removeIn(folder, from);
    return {};
}

// A temporary name for forName: a dot first so that the file list hides it, short enough for
// any name to fit.
QByteArray temporaryNameFor(const QByteArray &forName)
{
    constexpr qsizetype maxBase = 200;
    return '.' + sys::cutName(forName, maxBase) + temporaryname::suffix();
}

// Tries one step under new temporary names, until one is free; the name taken in temp, or the
// step's error.
SystemError underTemporaryName(const QByteArray &forName, QByteArray &temp,
                               const std::function<SystemError(const QByteArray &)> &step)
{
    constexpr int attempts = 100;
    SystemError error;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QByteArray name = temporaryNameFor(forName);
        error = step(name);
        if (!error.failed()) {
            temp = name;
            return {};
        }
        if (!sys::isAlreadyThere(error))
            break;
    }
    temp.clear();
    return error;
}

// A new file in folder for forName: nameless where the file system allows, so that a killed run
// leaves nothing; otherwise under a temporary name, set in temp.
SystemError createBeside(const Folder &folder, const QByteArray &forName, sys::Handle &file,
                         QByteArray &temp)
{
    temp.clear();
    const SystemError nameless = sys::createNameless(folder, file);
    if (!nameless.failed() || !sys::isUnsupported(nameless))
        return nameless;
    return underTemporaryName(forName, temp, [&](const QByteArray &name) {
        return sys::createNamed(folder, name, file);
    });
}

// Whether the entry name of folder is a temporary file that a run of ours left: a regular file
// of our names' form that carries our mark naming the same run, or, with no mark (a file system
// without user attributes, a back-up that is a link of the user's file), whose process is gone.
// How the run record's temporary name begins (runrecord.h's name, behind a dot).
constexpr char recordTemporaryStart[] = "..zembrit-last-run.";

bool isStaleTemporary(const Folder &folder, const QByteArray &name)
{
    QByteArray tag;
    qint64 pid = 0;
    if (!temporaryname::parse(name, tag, pid))
        return false;
    QByteArray value;
    quint64 links = 1;
    switch (sys::temporaryMark(folder, name, value, links)) {
    case sys::Mark::Marked:
        return value == tag;
    case sys::Mark::NoMarksHere:
        return !sys::processAlive(pid);
    case sys::Mark::Unmarked:
        // Where files can carry our mark, an unmarked one is not ours, however it is named;
        // but for a linked back-up (another name of the user's file, which cannot carry it),
        // whose name can go without losing a byte: the file keeps its other names; and for the
        // run record's temporary, which a run killed between making and marking it leaves.
        return (links > 1 || name.startsWith(recordTemporaryStart)) && !sys::processAlive(pid);
    case sys::Mark::NotAFile:
    case sys::Mark::Unknown:
        break;
    }
    return false;
}

} // namespace

// Folder

Folder::~Folder()
{
    close();
}

void Folder::close()
{
    sys::closeFolder(m_handle);
}

SystemError Folder::open(const QString &path)
{
    close();
    m_cachesAttributes = -1;
    m_volumeKnown = false;
    m_path = path;
    return sys::openFolder(path, m_handle);
}

SystemError Folder::openOrMake(const Folder &parent, const QString &name)
{
    close();
    m_cachesAttributes = -1;
    m_volumeKnown = false;
    m_path = joinPath(parent.m_path, name);
    return sys::openOrMakeFolder(parent, sys::nameBytes(name), m_handle);
}

void Folder::holdAndSweep()
{
    // No other run works here: a temporary file of ours here is a killed run's.
    sys::holdFolder(*this, [this] { sweep(); });
}

void Folder::sweep()
{
    std::vector<QByteArray> stale;
    for (const QByteArray &name : sys::folderEntries(*this))
        if (isStaleTemporary(*this, name))
            stale.push_back(name);
    for (const QByteArray &name : stale)
        sys::removeIn(*this, name);
}

bool Folder::holdAlone()
{
    return sys::holdFolderAlone(*this, [this] { sweep(); });
}

SystemError Folder::sync() const
{
    return sys::syncFolder(*this);
}

bool Folder::cachesAttributes() const
{
    if (m_cachesAttributes < 0)
        m_cachesAttributes = sys::cachesAttributes(m_handle) ? 1 : 0;
    return m_cachesAttributes == 1;
}

bool Folder::isOnVolume(quint64 volume) const
{
    // A folder stays on its volume: asked once.
    if (!m_volumeKnown) {
        FileStamp stamp;
        m_volumeKnown = sys::stampOfFolder(*this, stamp);
        m_volume = stamp.volume;
    }
    return m_volumeKnown && m_volume == volume;
}

// SourceFile

SourceFile::SourceFile() = default;

SourceFile::~SourceFile()
{
    sys::unlockFile(m_handle, m_lock);
    sys::closeFile(m_handle);
}

bool SourceFile::lockHeld(const FileStamp &stamp)
{
    return sys::lockHeld(stamp);
}

bool SourceFile::tryLock(bool &busy)
{
    // A file system without locks cannot keep two runs apart; the check before the rename
    // still sees the other's change there.
    return sys::tryLockFile(m_handle, m_stamp, m_lock, busy).failed() || !busy;
}

FileOutcome SourceFile::openName(const Folder &folder, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return FileOutcome::failed(Problem::NameNotText);
    sys::FileFacts facts;
    if (const SystemError error = sys::openFile(folder, bytes, m_handle, facts); error.failed())
        return failure(Problem::ReadFailed, error);
    if (facts.node != FileOutcome::Node::RegularFile)
        return notRegular(facts.node);
    // A size of 0 is taken at its word only where a reading agrees: a file the system makes up
    // as it is read (/proc/cpuinfo) says 0 and holds text, and can be neither read to a known
    // end nor replaced.
    if (facts.stamp.size == 0) {
        char byte = 0;
        qsizetype got = 0;
        if (const SystemError error = sys::readAt(m_handle, 0, &byte, 1, got); error.failed())
            return failure(Problem::ReadFailed, error);
        if (got > 0)
            return notRegular(FileOutcome::Node::Generated);
    }
    m_stamp = facts.stamp;
    m_mode = facts.mode;
    m_owner = facts.owner;
    m_group = facts.group;
    m_links = facts.links;
    m_isLink = facts.isLink;
    // Where a new version goes: beside the file itself, in the run's folder unless the name is
    // a link (open() finds its folder then).
    if (!m_isLink) {
        m_home = &folder;
        m_homeName = bytes;
        m_cachesAttributes = staleAttributes() || folder.cachesAttributes();
    }
    return FileOutcome::unchanged();
}

bool SourceFile::openToLook(const Folder &folder, const QString &name)
{
    return !openName(folder, sys::nameBytes(name)).isProblem() && !m_isLink;
}

FileOutcome SourceFile::open(const Folder &folder, const QString &name)
{
    // The name's own bytes, as the list read them: never those of a name that looks the same.
    const QByteArray bytes = sys::nameBytes(name);
    if (FileOutcome opened = openName(folder, bytes); opened.isProblem() || !m_isLink)
        return opened;
    sys::Location where;
    if (const SystemError error = sys::whereIs(m_handle, folder, bytes, where); error.failed())
        return failure(Problem::ReadFailed, error);
    if (!where.foundByPath.isEmpty()) {
        FileStamp named;
        if (!sys::stampOfPath(where.foundByPath, named) || named != m_stamp)
            return FileOutcome::failed(Problem::ChangedDuringRun);
    }
    m_homeName = where.name;
    if (const SystemError error = m_linkHome.open(where.folder); error.failed())
        return failure(Problem::ReadFailed, error);
    // A link to a file beside it: the file is in the folder held already (by an undo alone).
    FileStamp linkHome;
    FileStamp here;
    if (sys::stampOfFolder(m_linkHome, linkHome) && sys::stampOfFolder(folder, here) &&
        linkHome.volume == here.volume && linkHome.id == here.id) {
        m_linkHome.close();
        m_home = &folder;
        m_cachesAttributes = staleAttributes() || folder.cachesAttributes();
        return FileOutcome::unchanged();
    }
    m_home = &m_linkHome;
    m_cachesAttributes = staleAttributes() || sys::cachesAttributes(m_handle);
    // Held as the run's own folder is, so that no run starting there takes our temporary files
    // in it for a killed run's.
    sys::shareFolder(m_linkHome);
    return FileOutcome::unchanged();
}

bool SourceFile::isEntryOf(const Folder &folder) const
{
    if (!m_home)
        return false;
    if (m_home == &folder)
        return true;
    FileStamp here;
    FileStamp there;
    return sys::stampOfFolder(folder, here) && sys::stampOfFolder(*m_home, there) &&
           here.volume == there.volume && here.id == there.id;
}

SystemError SourceFile::rewind()
{
    if (m_readDigest)
        m_readDigest->reset();
    m_readBytes = 0;
    m_readToEnd = false;
    if (m_position == 0) // a file just opened: no call for nothing
        return {};
    m_position = 0;
    return sys::seekStart(m_handle);
}

void SourceFile::digestReadings()
{
    if (!m_readDigest)
        m_readDigest = std::make_unique<ContentDigest>();
}

QByteArray SourceFile::readingDigest() const
{
    return m_readDigest && m_readToEnd ? m_readDigest->result() : QByteArray();
}

qsizetype SourceFile::read(char *buffer, qsizetype size, SystemError &error)
{
    // The size stamped at the opening ends the file without one more call to find its end
    // (growth since is someone else's change, caught before the rename); not where attributes
    // are cached, as the stamp may be old there.
    const auto atKnownEnd = [&] { return !m_cachesAttributes && m_position >= m_stamp.size; };
    qsizetype have = 0;
    while (have < size && !atKnownEnd()) {
        qsizetype got = 0;
        error = sys::readSome(m_handle, buffer + have, size - have, got);
        if (error.failed())
            return -1;
        if (got == 0) {
            m_readToEnd = true;
            break;
        }
        have += got;
        m_position += got;
    }
    // Where the size stamped is reached, a reading ends (a file grown since is caught before
    // the rename, or where attributes are cached, by contentAsRead).
    m_readToEnd = m_readToEnd || m_position >= m_stamp.size;
    // Cached attributes may hide another program's change: what was read is compared again.
    if (m_cachesAttributes)
        digestReadings();
    if (m_readDigest) {
        m_readDigest->add(buffer, have);
        m_readBytes += have;
    }
    return have;
}

FileOutcome SourceFile::checkWritable() const
{
    bool readOnly = false;
    const SystemError error = sys::checkWritable(*m_home, m_homeName, m_mode, readOnly);
    if (readOnly)
        return failure(Problem::ReadOnly, error);
    if (error.failed())
        return failure(Problem::WriteFailed, error);
    return FileOutcome::unchanged();
}

FileOutcome SourceFile::checkOwnerCanBeKept() const
{
    if (const SystemError error = sys::checkCanGiveOwner(*m_home, m_owner, m_group); error.failed())
        return failure(Problem::OwnerNotKept, error);
    return FileOutcome::unchanged();
}

bool SourceFile::stampAsRead() const
{
    FileStamp now;
    return !sys::stampOfFile(m_handle, now).failed() && stampSeen(now, m_stamp) == m_stamp;
}

bool SourceFile::contentAsRead() const
{
    if (!m_readDigest)
        return false;
    sys::Handle file = -1;
    FileStamp stamp;
    bool regular = false;
    if (sys::openEntry(*m_home, m_homeName, file, stamp, regular).failed())
        return false;
    bool same = regular && sameFile(stamp, m_stamp);
    if (same) {
        ContentDigest digest;
        std::vector<char> buffer(fileBlockBytes);
        qint64 total = 0;
        for (;;) {
            qsizetype got = 0;
            if (sys::readSome(file, buffer.data(), qsizetype(buffer.size()), got).failed()) {
                same = false;
                break;
            }
            if (got == 0)
                break;
            digest.add(buffer.data(), got);
            total += got;
            if (total > m_readBytes)
                break;
        }
        same = same && total == m_readBytes && digest.result() == m_readDigest->result();
    }
    sys::closeFile(file);
    return same;
}

// Replacement

Replacement::~Replacement()
{
    discard();
}

void Replacement::discard()
{
    sys::closeFile(m_handle);
    if (!m_tempName.isEmpty() && m_source)
        sys::removeIn(*m_source->m_home, m_tempName);
    m_tempName.clear();
    sys::closeFile(m_backupHandle);
    if (!m_backupTempName.isEmpty() && m_backup)
        sys::removeIn(*m_backup, m_backupTempName);
    m_backupTempName.clear();
}

FileOutcome Replacement::start(std::unique_ptr<SourceFile> source, const Folder *backup,
                               const QString &name)
{
    discard();
    m_source = std::move(source);
    m_backup = backup;
    m_name = name;
    m_written = 0;
    m_writtenBack = 0;
    m_backupReplacesLink = false;
    m_backupNote = 0;
    if (m_backup) {
        if (FileOutcome checked = checkBackupName(); checked.isProblem())
            return checked;
    }
    if (FileOutcome created = createNewFile(); created.isProblem())
        return created;
    if (m_backup) {
        // A file with other names is copied: a link would change with them. Across file
        // systems a link cannot be made at all.
        m_linkBackup = m_source->m_links == 1 && m_backup->isOnVolume(m_source->m_stamp.volume);
        if (!m_linkBackup)
            return copyIntoBackup();
    }
    return FileOutcome::unchanged();
}

FileOutcome Replacement::checkBackupName()
{
    // Not through a symbolic link, and not its very name (bak a link to its folder). Another
    // hard link of it, as a run killed between its two renames leaves, is an earlier copy like
    // any other: the rename over it leaves the target's own name alone.
    const SourceFile &from = *m_source;
    const QByteArray backupName = sys::nameBytes(m_name);
    FileStamp there;
    if (sys::stampThrough(*m_backup, backupName, there) && sameFile(there, from.m_stamp)) {
        FileStamp bak, home;
        const bool ownName = sys::sameName(backupName, from.m_homeName) &&
                             sys::stampOfFolder(*m_backup, bak) &&
                             sys::stampOfFolder(*from.m_home, home) && sameFile(bak, home);
        if (ownName || !sys::isPlainFile(*m_backup, backupName))
            return FileOutcome::failed(Problem::BackupIsTarget);
        m_backupReplacesLink = true;
    }
    return FileOutcome::unchanged();
}

FileOutcome Replacement::createNewFile()
{
    const SourceFile &from = *m_source;
    if (const SystemError error = createBeside(*from.m_home, from.m_homeName, m_handle, m_tempName);
        error.failed())
        return failure(Problem::WriteFailed, error);
    // Owner and group first, as a change of owner clears the set-user and set-group bits.
    quint32 owner = 0, group = 0;
    if (const SystemError error = sys::ownerOf(m_handle, owner, group); error.failed())
        return failure(Problem::WriteFailed, error);
    if (owner != from.m_owner || group != from.m_group) {
        if (const SystemError error = sys::setOwner(m_handle, from.m_owner, from.m_group);
            error.failed())
            return failure(Problem::OwnerNotKept, error);
    }
    // The mode last: setting an ACL sets permission bits too.
    if (const SystemError error = sys::copyAttributes(from.m_handle, m_handle); error.failed())
        return failure(Problem::AccessNotKept, error);
    if (const SystemError error = sys::setMode(m_handle, from.m_mode & allPermissionBits);
        error.failed())
        return failure(Problem::WriteFailed, error);
    // Nameless too: it takes a temporary name just before its rename, where a kill may leave
    // it. The mark costs no sync of its own (the folder's sync after the renames takes it).
    sys::markTemporary(m_handle, temporaryname::runTag());
    return FileOutcome::unchanged();
}

FileOutcome Replacement::copyIntoBackup()
{
    SourceFile &from = *m_source;
    const Folder &bak = *m_backup;
    if (const SystemError error =
            createBeside(bak, sys::nameBytes(m_name), m_backupHandle, m_backupTempName);
        error.failed())
        return failure(Problem::BackupFailed, error);
    // The file's owner, group, mode, ACL and attributes. Where owner or group cannot be had,
    // the back-up is still made, and said so; the bits of an owner or group it could not keep
    // go, so that nobody may read it who could not read the file.
    quint32 owner = 0, group = 0;
    if (const SystemError error = sys::ownerOf(m_backupHandle, owner, group); error.failed())
        return failure(Problem::BackupFailed, error);
    bool ownerKept = owner == from.m_owner;
    bool groupKept = group == from.m_group;
    if (!ownerKept || !groupKept) {
        if (const SystemError error = sys::setOwner(m_backupHandle, from.m_owner, from.m_group);
            !error.failed()) {
            ownerKept = groupKept = true;
        } else {
            m_backupNote = error.code;
            if (!groupKept && !sys::setOwner(m_backupHandle, quint32(-1), from.m_group).failed())
                groupKept = true;
        }
    }
    if (const SystemError error = sys::copyAttributes(from.m_handle, m_backupHandle);
        error.failed())
        return failure(Problem::BackupFailed, error);
    quint32 mode = from.m_mode & (ownerKept && groupKept ? allPermissionBits : accessBits);
    if (!groupKept)
        mode &= ~groupAccessBits;
    if (const SystemError error = sys::setMode(m_backupHandle, mode); error.failed())
        return failure(Problem::BackupFailed, error);
    sys::markTemporary(m_backupHandle, temporaryname::runTag());

    std::vector<char> buffer(fileBlockBytes);
    qint64 offset = 0;
    for (;;) {
        qsizetype got = 0;
        if (const SystemError error =
                sys::readAt(from.m_handle, offset, buffer.data(), qsizetype(buffer.size()), got);
            error.failed())
            return failure(Problem::ReadFailed, error);
        if (got == 0)
            break;
        if (const SystemError error = sys::writeAll(m_backupHandle, buffer.data(), got);
            error.failed())
            return failure(Problem::BackupFailed, error);
        offset += got;
    }
    if (!from.stampAsRead())
        return FileOutcome::failed(Problem::ChangedDuringRun);
    return FileOutcome::unchanged();
}

FileOutcome Replacement::write(const char *data, qsizetype size)
{
    if (const SystemError error = sys::writeAll(m_handle, data, size); error.failed())
        return failure(Problem::WriteFailed, error);
    m_written += size;
    if (m_written - m_writtenBack >= writeBackBytes) {
        sys::startWriteBack(m_handle, m_writtenBack, m_written - m_writtenBack);
        m_writtenBack = m_written;
    }
    return FileOutcome::unchanged();
}

std::unique_ptr<SourceFile> Replacement::giveBack()
{
    discard();
    return std::move(m_source);
}

FileOutcome Replacement::syncData()
{
    if (m_keepModified) {
        if (const SystemError error = sys::setModified(m_handle, m_modified); error.failed())
            return failure(Problem::WriteFailed, error);
    }
    if (const SystemError error = sys::syncFile(m_handle); error.failed())
        return failure(Problem::WriteFailed, error);
    // Linked, the back-up is the file read: its content is what must be on disk.
    if (m_backup && m_linkBackup) {
        const SourceFile &from = *m_source;
        if (const SystemError error =
                sys::syncRead(from.m_handle, *from.m_home, from.m_homeName, from.m_stamp);
            error.failed())
            return failure(Problem::BackupFailed, error);
    }
    if (m_backupHandle != -1) {
        if (const SystemError error = sys::syncFile(m_backupHandle); error.failed())
            return failure(Problem::BackupFailed, error);
    }
    return FileOutcome::unchanged();
}

FileOutcome Replacement::refreshAfterOwnLink(FileStamp &expected) const
{
    // Our own link or rename changed the file's change time, and nothing else may differ.
    if (!sys::stampsChangeTime())
        return FileOutcome::unchanged();
    const SourceFile &from = *m_source;
    // Asked of the file read, which a system with change times in its stamps renames open:
    // putInPlace lets go of it only where it cannot.
    Q_ASSERT(from.m_handle != -1);
    FileStamp now;
    if (const SystemError error = sys::stampOfFile(from.m_handle, now); error.failed())
        return failure(Problem::ReadFailed, error);
    expected = stampSeen(now, expected);
    if (expected.size != from.m_stamp.size || expected.modified != from.m_stamp.modified)
        return FileOutcome::failed(Problem::ChangedDuringRun);
    return FileOutcome::unchanged();
}

FileOutcome Replacement::linkBackup(FileStamp &expected)
{
    SourceFile &from = *m_source;
    const Folder &bak = *m_backup;
    const QByteArray name = sys::nameBytes(m_name);
    const bool byHandle = sys::canLinkOpen();
    const SystemError linkError =
        underTemporaryName(name, m_backupTempName, [&](const QByteArray &temp) {
            return byHandle ? sys::linkOpen(from.m_handle, bak, temp)
                            : sys::linkName(*from.m_home, from.m_homeName, bak, temp);
        });
    if (!linkError.failed()) {
        // Linked by name: the name must have led to the very file that was read.
        FileStamp linked;
        if (!byHandle &&
            (!sys::stampAt(bak, m_backupTempName, linked) || !sameFile(linked, from.m_stamp)))
            return FileOutcome::failed(Problem::ChangedDuringRun);
        return refreshAfterOwnLink(expected);
    }
    // A file deleted or renamed over since its read can no longer be linked.
    if (sys::goneSinceRead(from.m_handle, *from.m_home, from.m_homeName, from.m_stamp))
        return FileOutcome::failed(Problem::ChangedDuringRun);
    // Some file systems (FAT, many network shares) take no links: a copy then.
    if (!sys::refusesLinks(linkError))
        return failure(Problem::BackupFailed, linkError);
    m_linkBackup = false;
    if (FileOutcome copied = copyIntoBackup(); copied.isProblem())
        return copied;
    if (const SystemError error = sys::syncFile(m_backupHandle); error.failed())
        return failure(Problem::BackupFailed, error);
    return FileOutcome::unchanged();
}

FileOutcome Replacement::putInPlace()
{
    SourceFile &from = *m_source;
    // A nameless new file takes a temporary name first: a rename needs one.
    if (m_tempName.isEmpty()) {
        if (const SystemError error =
                underTemporaryName(from.m_homeName, m_tempName,
                                   [&](const QByteArray &temp) {
                                       return sys::linkOpen(m_handle, *from.m_home, temp);
                                   });
            error.failed())
            return failure(Problem::WriteFailed, error);
    }

    FileStamp expected = from.m_stamp;
    if (m_backup) {
        if (m_linkBackup && m_backupTempName.isEmpty()) {
            if (FileOutcome linked = linkBackup(expected); linked.isProblem())
                return linked;
        }
        if (m_backupTempName.isEmpty()) {
            const QByteArray name = sys::nameBytes(m_name);
            if (const SystemError error =
                    underTemporaryName(name, m_backupTempName,
                                       [&](const QByteArray &temp) {
                                           return sys::linkOpen(m_backupHandle, *m_backup, temp);
                                       });
                error.failed())
                return failure(Problem::BackupFailed, error);
        }
    }

    callTestHook(Hook::BeforeRename, m_name);
    // A program holding the file open for writing (a log) would go on writing to the old file
    // once the new one has its name: such a file is not replaced. Held from the checks through
    // the renames, the lease makes a program that opens it for writing meanwhile wait, and
    // tells of it.
    const sys::Handle leased = from.m_handle;
    const sys::Lease lease = sys::takeLease(leased);
    if (lease == sys::Lease::WriterOpen)
        return FileOutcome::failed(Problem::OpenForWriting);
    const bool leaseHeld = lease == sys::Lease::Held;
    const auto dropLease = qScopeGuard([&] {
        if (leaseHeld)
            sys::dropLease(leased);
    });
    const auto writerCame = [&] { return leaseHeld && sys::leaseBroken(leased); };
    // Right before each rename: the name must still lead to the very file that was read,
    // unchanged, or someone else's change would be lost.
    // Where the file system caches attributes they may not show the change yet: there the
    // file's content, read afresh, must be what was read.
    auto stillAsRead = [&]() {
        FileStamp now;
        return sys::stampAt(*from.m_home, from.m_homeName, now) &&
               stampSeen(now, expected) == expected &&
               (!from.m_cachesAttributes || from.contentAsRead());
    };
    sys::readyToReplace(from.m_handle, m_handle, from.m_mode);
    letGoForRename(from.m_handle);
    if (m_backup) {
        if (!stillAsRead())
            return FileOutcome::failed(Problem::ChangedDuringRun);
        if (m_backupHandle != -1) {
            sys::unmarkTemporary(m_backupHandle, from.m_mode);
            letGoForRename(m_backupHandle);
        }
        if (const SystemError error =
                renameOver(*m_backup, m_backupTempName, sys::nameBytes(m_name));
            error.failed())
            return failure(Problem::BackupFailed, error);
        m_backupTempName.clear();
        callTestHook(Hook::BackupInPlace, m_name);
        // Renaming the link (or over another link of the file) changed its change time.
        if (m_linkBackup || m_backupReplacesLink) {
            if (FileOutcome refreshed = refreshAfterOwnLink(expected); refreshed.isProblem())
                return refreshed;
        }
    }
    if (writerCame())
        return FileOutcome::failed(Problem::OpenForWriting);
    if (!stillAsRead())
        return FileOutcome::failed(Problem::ChangedDuringRun);
    FileStamp placed; // while the new file is still held
    if (!sys::stampOfFile(m_handle, placed).failed())
        m_placed = {placed.volume, placed.id, placed.size, placed.modified};
    sys::unmarkTemporary(m_handle, from.m_mode);
    letGoForRename(m_handle);
    if (const SystemError error = renameOver(*from.m_home, m_tempName, from.m_homeName);
        error.failed())
        return failure(Problem::WriteFailed, error);
    m_tempName.clear();
    discard();
    // A write that came between the last check and the rename went to the old file. With a
    // lease, a writer that opened it meanwhile waits for it to go; without (network folders,
    // another user's file), the old file itself shows it.
    // Where attributes are cached (network and FUSE folders) a writer may be on another
    // machine or behind the file system, which no lease here sees: the old file is looked at too.
    // Not where the run let go of it for the rename (Windows, which renames over no file
    // another program holds open for writing either).
    bool writtenAfterCheck = writerCame();
    if (from.m_handle != -1 && (!leaseHeld || from.m_cachesAttributes)) {
        FileStamp old;
        writtenAfterCheck =
            writtenAfterCheck ||
            (!sys::stampOfFile(from.m_handle, old).failed() &&
             (old.size != expected.size || stampSeen(old, expected).modified != expected.modified));
    }
    return changedOutcome(writtenAfterCheck);
}

FileOutcome Replacement::changedOutcome(bool writtenAfterCheck) const
{
    FileOutcome outcome = FileOutcome::changed();
    if (writtenAfterCheck) {
        outcome.note = FileOutcome::Note::WrittenAfterReplace;
        outcome.backupHoldsIt = m_backup && m_linkBackup;
        return outcome;
    }
    if (m_backupNote != 0) {
        const SystemError system = SystemError::fromCode(m_backupNote);
        outcome.note = FileOutcome::Note::BackupOwnerNotKept;
        outcome.systemError = system.code;
        outcome.systemReason = system.text;
    }
    return outcome;
}

} // namespace zembrit
