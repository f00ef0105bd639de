#pragma once
// The plain values that both layers of the file system share, the commit protocol
// (filesystem.h) and the system's calls under it (system.h): the system's error, a file's
// stamp, and a folder as the system holds it.
#include <QString>

namespace zembrit
{

// The block a file's bytes are copied, read back or written in where they are not text: a copy
// into bak, a second look at a content, the run record. Big enough that a call's own cost is
// lost in it, small enough to stay in the processor's caches.
inline constexpr qsizetype fileBlockBytes = 1024 * 1024;

// An error from the system: its code and its own words.
struct SystemError {
    int code = 0;
    QString text;

    bool failed() const { return code != 0; }
    bool isNoSpace() const; // the disk or the quota is full
    static SystemError fromCode(int code);
};

// One state of a file: if anything here differs, someone else changed it.
struct FileStamp {
    quint64 volume = 0;
    quint64 id = 0;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds
    qint64 changed = 0;  // nanoseconds; our own link into bak changes it too
    bool operator==(const FileStamp &) const = default;
};

// The user attribute our temporary files carry where the file system has them, holding
// "<pid>-<run>" (temporaryname in filesystem.h).
namespace temporaryname
{
inline constexpr char mark[] = "user.zembrit.temporary";
} // namespace temporaryname

// A folder as the system holds it: its handle (a descriptor or a HANDLE; -1 for none) and the
// path it was opened by.
class OpenFolder
{
public:
    qintptr handle() const { return m_handle; }
    const QString &path() const { return m_path; }
    bool isOpen() const { return m_handle != -1; }

protected:
    OpenFolder() = default;
    ~OpenFolder() = default;
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    qintptr m_handle = -1;
    QString m_path;
};

} // namespace zembrit
