#include "core/replace/runrecord.h"

#include "core/replace/filesystem.h"
#include "core/replace/system.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace zembrit
{

namespace runrecord
{

namespace
{
// Format 1, still read: one JSON document, written whole at each commit. Format 2: a line of
// JSON for the run, then a line for each file put on or taken off the list, appended.
constexpr int wholeFormat = 1;
constexpr int linesFormat = 2;
constexpr qint64 maxRecordBytes = 256 * 1024 * 1024;
// The head names the files' hash; a record without the name is an earlier version's, whose
// digests are BLAKE2b-256 (and which a version that knows no name cannot misread: it finds
// digests of another length and takes the record for unreadable).
constexpr char fastDigestName[] = "xxh3-128";
constexpr char earlierDigestName[] = "blake2b-256";

// The texts go through Qt's JSON, which escapes them (a line end among them too); the files'
// lines, hex digits alone, are written by hand: a run writes thousands of them, and building
// each as a JSON object took a third of a run's time on its own thread.
QByteArray headLine(const RunRecord &record)
{
    const QJsonObject head{
        {QStringLiteral("format"), linesFormat},
        {QStringLiteral("when"), record.when.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("find"), record.findText},
        {QStringLiteral("replace"), record.replacementText},
        {QStringLiteral("backUp"), record.backUp},
        {QStringLiteral("undone"), record.undone},
        {QStringLiteral("digest"),
         QLatin1String(record.digestKind == ContentDigest::Kind::Fast ? fastDigestName
                                                                      : earlierDigestName)},
    };
    return QJsonDocument(head).toJson(QJsonDocument::Compact) + '\n';
}

bool readHead(const QJsonObject &root, RunRecord &record)
{
    record.when =
        QDateTime::fromString(root.value(QStringLiteral("when")).toString(), Qt::ISODateWithMs);
    record.findText = root.value(QStringLiteral("find")).toString();
    record.replacementText = root.value(QStringLiteral("replace")).toString();
    record.backUp = root.value(QStringLiteral("backUp")).toBool(true);
    record.undone = root.value(QStringLiteral("undone")).toBool();
    record.files.clear();
    const QString digest =
        root.value(QStringLiteral("digest")).toString(QLatin1String(earlierDigestName));
    if (digest == QLatin1String(fastDigestName))
        record.digestKind = ContentDigest::Kind::Fast;
    else if (digest == QLatin1String(earlierDigestName))
        record.digestKind = ContentDigest::Kind::Blake2b256;
    else
        return false;
    return record.when.isValid();
}

QByteArray hexOf(const QJsonObject &object, const char *key)
{
    return QByteArray::fromHex(object.value(QLatin1String(key)).toString().toLatin1());
}

bool readFile(const QJsonObject &object, RunRecord &record)
{
    RecordedFile file{hexOf(object, "name"), hexOf(object, "backup"), hexOf(object, "written")};
    const qsizetype digestSize = ContentDigest::size(record.digestKind);
    if (file.name.isEmpty() || file.backupDigest.size() != digestSize ||
        file.writtenDigest.size() != digestSize)
        return false;
    record.files.append(file);
    return true;
}

bool fromWholeDocument(const QByteArray &json, RunRecord &record)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toInt() != wholeFormat || !readHead(root, record))
        return false;
    for (const QJsonValue &value : root.value(QStringLiteral("files")).toArray()) {
        if (!readFile(value.toObject(), record))
            return false;
    }
    return true;
}

std::optional<QJsonObject> objectOn(QByteArrayView line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool fromText(const QByteArray &text, RunRecord &record)
{
    qsizetype lineEnd = text.indexOf('\n');
    const std::optional<QJsonObject> head =
        lineEnd < 0 ? std::nullopt : objectOn(QByteArrayView(text).first(lineEnd));
    if (!head || head->value(QStringLiteral("format")).toInt() != linesFormat)
        return fromWholeDocument(text, record);
    if (!readHead(*head, record))
        return false;
    // A last line without its end was cut short by a crash while it was appended, before the
    // renames of its files, which never happened: it is left out.
    for (qsizetype start = lineEnd + 1; (lineEnd = text.indexOf('\n', start)) >= 0;
         start = lineEnd + 1) {
        const std::optional<QJsonObject> line =
            objectOn(QByteArrayView(text).sliced(start, lineEnd - start));
        if (!line)
            return false;
        if (!line->contains(QStringLiteral("drop"))) {
            if (!readFile(*line, record))
                return false;
            continue;
        }
        const QByteArray name = hexOf(*line, "drop");
        for (qsizetype i = record.files.size() - 1; i >= 0; --i) {
            if (record.files[i].name == name) {
                record.files.remove(i);
                break;
            }
        }
    }
    return true;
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
    return fromText(json, record) ? Found::Yes : Found::Unreadable;
}

QByteArray fileLine(const RecordedFile &file)
{
    QByteArray line;
    line.reserve(2 * file.name.size() + 2 * (file.backupDigest.size() + file.writtenDigest.size()) +
                 40);
    line += "{\"name\":\"";
    line += file.name.toHex();
    line += "\",\"backup\":\"";
    line += file.backupDigest.toHex();
    line += "\",\"written\":\"";
    line += file.writtenDigest.toHex();
    line += "\"}\n";
    return line;
}

QByteArray dropLine(const QByteArray &name)
{
    return "{\"drop\":\"" + name.toHex() + "\"}\n";
}

SystemError write(const OpenFolder &bak, const RunRecord &record, FileStamp *written)
{
    QByteArray json = headLine(record);
    for (const RecordedFile &file : record.files)
        json += fileLine(file);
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
    if (!error.failed() && written)
        error = sys::stampOfFile(file, *written);
    sys::closeFile(file); // Windows renames no file held open
    if (!error.failed())
        error = sys::renameIn(bak, temp, fileName);
    if (error.failed()) {
        sys::removeIn(bak, temp);
        return error;
    }
    return sys::syncFolder(bak);
}

bool append(const OpenFolder &bak, FileStamp &place, const QByteArray &lines)
{
    sys::Handle file = -1;
    if (sys::openToAppend(bak, fileName, file).failed())
        return false;
    // Only to the record written: another run may have put its own in its place.
    FileStamp now;
    bool ok = !sys::stampOfFile(file, now).failed() && now.volume == place.volume &&
              now.id == place.id && now.size == place.size &&
              !sys::writeAll(file, lines.constData(), lines.size()).failed() &&
              !sys::syncFile(file).failed();
    sys::closeFile(file);
    if (ok)
        place.size += lines.size();
    return ok;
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
    m_unwritten += runrecord::fileLine(m_record.files.constLast());
    m_dirty = true;
}

void RunRecorder::remove(const QString &name)
{
    const QByteArray bytes = sys::nameBytes(name);
    for (qsizetype i = m_record.files.size() - 1; i >= 0; --i) {
        if (m_record.files[i].name == bytes) {
            m_record.files.remove(i);
            m_unwritten += runrecord::dropLine(bytes);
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
    const QByteArray lines = std::exchange(m_unwritten, {});
    // Every file it listed failed its commit: the folder's last run is the one before.
    if (m_record.backUp && m_record.files.isEmpty()) {
        m_inPlace = false;
        if (m_earlier)
            runrecord::write(bak, m_earlierRecord);
        else
            sys::removeIn(bak, runrecord::fileName);
        return;
    }
    if (m_inPlace && runrecord::append(bak, m_place, lines))
        return;
    // The first time, or after an append that failed part way: whole, which drops a torn line.
    m_inPlace = !runrecord::write(bak, m_record, &m_place).failed();
}

} // namespace zembrit
