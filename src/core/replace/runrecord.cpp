#include "core/replace/runrecord.h"

#include "core/replace/filesystem.h"
#include "core/replace/system.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <vector>

namespace zembrit
{

namespace runrecord
{

namespace
{
constexpr int format = 1;
constexpr qint64 maxRecordBytes = 256 * 1024 * 1024;

// The texts go through Qt's JSON, which escapes them; the files, hex digits alone, are written
// by hand: a run writes its record at each commit, thousands of files long, and building each
// entry as a JSON object took a third of a run's time on its own thread.
QByteArray toJson(const RunRecord &record)
{
    const QJsonObject head{
        {QStringLiteral("format"), format},
        {QStringLiteral("when"), record.when.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("find"), record.findText},
        {QStringLiteral("replace"), record.replacementText},
        {QStringLiteral("backUp"), record.backUp},
        {QStringLiteral("undone"), record.undone},
    };
    QByteArray json = QJsonDocument(head).toJson(QJsonDocument::Compact);
    json.chop(1); // the closing brace: the files go in before it
    constexpr qsizetype digestsInHex = 2 * 2 * 32;
    qsizetype size = json.size() + 16;
    for (const RecordedFile &file : record.files)
        size += 2 * file.name.size() + digestsInHex + 48;
    json.reserve(size);
    json += ",\n\"files\":[";
    for (qsizetype i = 0; i < record.files.size(); ++i) {
        const RecordedFile &file = record.files.at(i);
        json += i == 0 ? "\n{\"name\":\"" : ",\n{\"name\":\"";
        json += file.name.toHex();
        json += "\",\"backup\":\"";
        json += file.backupDigest.toHex();
        json += "\",\"written\":\"";
        json += file.writtenDigest.toHex();
        json += "\"}";
    }
    json += "\n]}\n";
    return json;
}

bool fromJson(const QByteArray &json, RunRecord &record)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toInt() != format)
        return false;
    record.when =
        QDateTime::fromString(root.value(QStringLiteral("when")).toString(), Qt::ISODateWithMs);
    record.findText = root.value(QStringLiteral("find")).toString();
    record.replacementText = root.value(QStringLiteral("replace")).toString();
    record.backUp = root.value(QStringLiteral("backUp")).toBool(true);
    record.undone = root.value(QStringLiteral("undone")).toBool();
    record.files.clear();
    for (const QJsonValue &value : root.value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        const auto bytes = [&](const char *key) {
            return QByteArray::fromHex(file.value(QLatin1String(key)).toString().toLatin1());
        };
        RecordedFile recorded{bytes("name"), bytes("backup"), bytes("written")};
        if (recorded.name.isEmpty() || recorded.backupDigest.size() != 32 ||
            recorded.writtenDigest.size() != 32)
            return false;
        record.files.append(recorded);
    }
    return record.when.isValid();
}

// Reads the whole file, up to limit bytes; false when it cannot or it is longer.
bool readAll(const OpenFolder &folder, const QByteArray &name, qint64 limit,
             const std::function<void(const char *, qsizetype)> &take)
{
    sys::Handle file = -1;
    sys::FileFacts facts;
    if (sys::openFile(folder, name, file, facts).failed())
        return false;
    bool ok = facts.node == FileOutcome::Node::RegularFile;
    std::vector<char> buffer(1024 * 1024);
    qint64 total = 0;
    while (ok) {
        qsizetype got = 0;
        if (sys::readSome(file, buffer.data(), qsizetype(buffer.size()), got).failed()) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        total += got;
        if (total > limit) {
            ok = false;
            break;
        }
        take(buffer.data(), got);
    }
    sys::closeFile(file);
    return ok;
}
} // namespace

Found read(const OpenFolder &bak, RunRecord &record)
{
    if (!bak.isOpen())
        return Found::No;
    FileStamp stamp;
    if (!sys::stampThrough(bak, fileName, stamp))
        return Found::No;
    QByteArray json;
    if (!readAll(bak, fileName, maxRecordBytes,
                 [&](const char *data, qsizetype size) { json.append(data, size); }))
        return Found::Unreadable;
    return fromJson(json, record) ? Found::Yes : Found::Unreadable;
}

SystemError write(const OpenFolder &bak, const RunRecord &record)
{
    const QByteArray json = toJson(record);
    // A temporary name of ours: a killed run's is swept away by the next run here.
    const QByteArray temp = QByteArray(".") + fileName + temporaryname::suffix();
    sys::Handle file = -1;
    if (const SystemError error = sys::createNamed(bak, temp, file); error.failed())
        return error;
    // Marked as ours, where files can carry the mark, or the sweep would leave it (the mark
    // stays on the record, whose name is no temporary's).
    sys::markTemporary(file, temporaryname::runTag());
    SystemError error = sys::writeAll(file, json.constData(), json.size());
    if (!error.failed())
        error = sys::syncFile(file);
    sys::closeFile(file); // Windows renames no file held open
    if (!error.failed())
        error = sys::renameIn(bak, temp, fileName);
    if (error.failed()) {
        sys::removeIn(bak, temp);
        return error;
    }
    return sys::syncFolder(bak);
}

} // namespace runrecord

RunRecorder::RunRecorder(const QString &findText, const QString &replacementText, bool backUp)
{
    m_record.when = QDateTime::currentDateTimeUtc();
    m_record.findText = findText;
    m_record.replacementText = replacementText;
    m_record.backUp = backUp;
}

void RunRecorder::add(const QString &name, const QByteArray &backupDigest,
                      const QByteArray &writtenDigest)
{
    const QByteArray bytes = sys::nameBytes(name);
    if (bytes.isEmpty())
        return;
    // A file of the record's own name has its back-up where the record would go: the back-up
    // is never written over, so this run keeps no record (an undo then finds none it can read).
    if (sys::sameName(bytes, runrecord::fileName))
        m_disabled = true;
    m_record.files.append({bytes, backupDigest, writtenDigest});
    m_dirty = true;
}

void RunRecorder::remove(const QString &name)
{
    const QByteArray bytes = sys::nameBytes(name);
    for (qsizetype i = m_record.files.size() - 1; i >= 0; --i) {
        if (m_record.files[i].name == bytes) {
            m_record.files.remove(i);
            m_dirty = true;
            return;
        }
    }
}

void RunRecorder::noteWithoutBackup()
{
    // Once is enough: the record holds no files.
    m_dirty = m_dirty || (!m_record.backUp && !m_saved);
}

void RunRecorder::save(const OpenFolder &bak)
{
    if (!m_dirty || !bak.isOpen() || m_disabled)
        return;
    m_dirty = false;
    // The record of the run before, kept in case this one ends having changed nothing.
    if (!m_saved) {
        RunRecord earlier;
        m_earlier = runrecord::read(bak, earlier) == runrecord::Found::Yes;
        if (m_earlier)
            m_earlierRecord = earlier;
        // A run without back-up writes into bak only to take the place of an earlier run's
        // record, which no longer names the folder's last run.
        if (!m_record.backUp && !m_earlier)
            return;
    }
    m_saved = true;
    // Every file it listed failed its commit: the folder's last run is the one before.
    if (m_record.backUp && m_record.files.isEmpty()) {
        if (m_earlier)
            runrecord::write(bak, m_earlierRecord);
        else
            sys::removeIn(bak, runrecord::fileName);
        return;
    }
    runrecord::write(bak, m_record);
}

} // namespace zembrit
