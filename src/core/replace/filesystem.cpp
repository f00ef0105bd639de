// What the two halves of the file system share: a read that fills its buffer, and the order of
// a replacement's first steps.
#include "core/replace/filesystem.h"

namespace zembrit
{

Folder::~Folder()
{
    close();
}

qsizetype SourceFile::read(char *buffer, qsizetype size, SystemError &error)
{
    qsizetype have = 0;
    while (have < size) {
        const qsizetype got = readSome(buffer + have, size - have, error);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        have += got;
    }
    return have;
}

Replacement::~Replacement()
{
    discard();
}

FileOutcome Replacement::start(std::unique_ptr<SourceFile> source, const Folder *backup,
                               const QString &name)
{
    discard();
    m_source = std::move(source);
    m_backup = backup;
    m_name = name;
    m_written = 0;
    m_backupReplacesLink = false;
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

} // namespace zembrit
