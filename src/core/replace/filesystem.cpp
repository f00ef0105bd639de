// What the two halves of the file system share: our temporary files' names, a read that fills
// its buffer (and keeps a digest where attributes are cached), and the order of a replacement's
// first steps.
#include "core/replace/filesystem.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>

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

Folder::~Folder()
{
    close();
}

SourceFile::SourceFile() = default;

SystemError SourceFile::rewind()
{
    if (m_readHash)
        m_readHash->reset();
    m_readBytes = 0;
    return seekStart();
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
    // Cached attributes may hide another program's change: what was read is compared again.
    if (m_cachesAttributes) {
        if (!m_readHash)
            m_readHash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
        m_readHash->addData(QByteArrayView(buffer, have));
        m_readBytes += have;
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

FileOutcome Replacement::changedOutcome() const
{
    FileOutcome outcome = FileOutcome::changed();
    if (m_backupNote != 0) {
        const SystemError system = SystemError::fromCode(m_backupNote);
        outcome.problem = FileOutcome::Problem::BackupOwnerNotKept;
        outcome.systemError = system.code;
        outcome.systemReason = system.text;
    }
    return outcome;
}

} // namespace zembrit
