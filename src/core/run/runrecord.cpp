#include "core/run/runrecord.h"

#include "core/files/filesystem.h"
#include "core/files/system.h"

#include <QHash>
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
    QJsonObject head{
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
    if (!record.folder.isEmpty())
        head.insert(QStringLiteral("folder"), record.folder);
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
    record.folder = root.value(QStringLiteral("folder")).toString();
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
    if (!isPlainName(file.name) || file.backupDigest.size() != digestSize ||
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

// The record read as it comes, line by line, so that memory holds the files and not the text
// as well; a record of the whole-document format is kept whole until its end.
class RecordParser
{
public:
    explicit RecordParser(RunRecord &record) : m_record(record) {}

    bool feed(const char *data, qsizetype size)
    {
        m_pending.append(data, size);
        if (m_whole)
            return true;
        qsizetype start = 0;
        for (qsizetype end; (end = m_pending.indexOf('\n', start)) >= 0; start = end + 1) {
            if (!line(QByteArrayView(m_pending).sliced(start, end - start)))
                return false;
            if (m_whole)
                return true; // the rest is the one document's
        }
        m_pending.remove(0, start);
        return true;
    }

    bool finish()
    {
        if (m_whole || !m_headRead)
            return fromWholeDocument(m_pending, m_record);
        // A last line without its end was cut short while it was appended, before the renames
        // of its files: it is left out, and the record says so.
        m_record.cutShort = !m_pending.isEmpty();
        return true;
    }

private:
    bool line(QByteArrayView text)
    {
        const std::optional<QJsonObject> object = objectOn(text);
        if (!m_headRead) {
            if (!object || object->value(QStringLiteral("format")).toInt() != linesFormat) {
                m_whole = true;
                return true;
            }
            m_headRead = true;
            return readHead(*object, m_record);
        }
        if (!object)
            return false;
        if (object->contains(QStringLiteral("drop"))) {
            const QByteArray name = hexOf(*object, "drop");
            for (qsizetype i = m_record.files.size() - 1; i >= 0; --i) {
                if (m_record.files[i].name == name) {
                    m_record.files.remove(i);
                    break;
                }
            }
            m_index.clear(); // the files after it moved
            return true;
        }
        const bool restored = object->contains(QStringLiteral("restored"));
        if (restored || object->contains(QStringLiteral("left"))) {
            if (m_index.isEmpty()) {
                for (qsizetype i = 0; i < m_record.files.size(); ++i)
                    m_index.insert(m_record.files[i].name, i);
            }
            const auto found = m_index.constFind(hexOf(*object, restored ? "restored" : "left"));
            if (found != m_index.constEnd()) {
                RecordedFile &file = m_record.files[*found];
                file.restored = file.restored || restored;
                file.leftAlone = file.leftAlone || !restored;
            }
            return true;
        }
        if (!readFile(*object, m_record))
            return false;
        if (!m_index.isEmpty())
            m_index.insert(m_record.files.constLast().name, m_record.files.size() - 1);
        return true;
    }

    RunRecord &m_record;
    QByteArray m_pending;
    bool m_headRead = false;
    bool m_whole = false;
    // Where each file is on the list, for an undo's lines (made when the first of them comes).
    QHash<QByteArray, qsizetype> m_index;
};
} // namespace

Found read(const OpenFolder &bak, RunRecord &record, FileStamp *stamp)
{
    if (!bak.isOpen())
        return Found::No;
    sys::Handle file = -1;
    FileStamp opened;
    bool regular = false;
    if (const SystemError error = sys::openEntry(bak, fileName, file, opened, regular);
        error.failed()) {
        sys::closeFile(file);
        return sys::isNotThere(error) ? Found::No : Found::Unreadable;
    }
    if (!regular || opened.size > maxRecordBytes) {
        sys::closeFile(file);
        return regular ? Found::TooBig : Found::Unreadable;
    }
    record = RunRecord();
    RecordParser parser(record);
    std::vector<char> buffer(fileBlockBytes);
    Found found = Found::Yes;
    qint64 total = 0;
    for (;;) {
        qsizetype got = 0;
        if (sys::readSome(file, buffer.data(), qsizetype(buffer.size()), got).failed()) {
            found = Found::Unreadable;
            break;
        }
        if (got == 0)
            break;
        total += got;
        if (total > maxRecordBytes) {
            found = Found::TooBig;
            break;
        }
        if (!parser.feed(buffer.data(), got)) {
            found = Found::Unreadable;
            break;
        }
    }
    sys::closeFile(file);
    if (found == Found::Yes && !parser.finish())
        found = Found::Unreadable;
    if (found == Found::Yes && stamp)
        *stamp = opened;
    return found;
}

QString folderKey(const OpenFolder &folder)
{
    FileStamp stamp;
    if (!sys::stampOfFolder(folder, stamp))
        return QString();
    return QString::number(stamp.volume, 16) + u'-' + QString::number(stamp.id, 16);
}

bool isPlainName(QByteArrayView name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.contains('\0') || name.contains('/'))
        return false;
#ifdef Q_OS_WIN
    if (name.contains('\\') || name.contains(':'))
        return false;
#endif
    return true;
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

QByteArray restoredLine(const QByteArray &name)
{
    return "{\"restored\":\"" + name.toHex() + "\"}\n";
}

QByteArray leftAloneLine(const QByteArray &name)
{
    return "{\"left\":\"" + name.toHex() + "\"}\n";
}

SystemError write(const OpenFolder &bak, const RunRecord &record, FileStamp *written)
{
    // A temporary name of ours: a killed run's is swept away by the next run here.
    const QByteArray temp = QByteArray(".") + fileName + temporaryname::suffix();
    sys::Handle file = -1;
    if (const SystemError error = sys::createNamed(bak, temp, file); error.failed())
        return error;
    // Marked as ours, where files can carry the mark, or the sweep would leave it (the mark
    // stays on the record, whose name is no temporary's).
    sys::markTemporary(file, temporaryname::runTag());
    // Written a block at a time: memory holds the record's files, not their text as well.
    QByteArray block = headLine(record);
    SystemError error;
    for (qsizetype i = 0; i <= record.files.size() && !error.failed(); ++i) {
        if (i < record.files.size())
            block += fileLine(record.files[i]);
        if (block.size() >= fileBlockBytes || (i == record.files.size() && !block.isEmpty())) {
            error = sys::writeAll(file, block.constData(), block.size());
            block.resize(0); // its room kept for the next block
        }
    }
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

bool append(const OpenFolder &bak, FileStamp &place, const QByteArray &lines, SystemError *error)
{
    sys::Handle file = -1;
    SystemError failure = sys::openToAppend(bak, fileName, file);
    // Only to the record written: another run may have put its own in its place.
    FileStamp now;
    if (!failure.failed())
        failure = sys::stampOfFile(file, now);
    const bool same = !failure.failed() && now.volume == place.volume && now.id == place.id &&
                      now.size == place.size;
    if (same)
        failure = sys::writeAll(file, lines.constData(), lines.size());
    if (same && !failure.failed())
        failure = sys::syncFile(file);
    sys::closeFile(file);
    const bool ok = same && !failure.failed();
    if (ok)
        place.size += lines.size();
    if (error)
        *error = failure;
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

bool RunRecorder::save(const OpenFolder &bak)
{
    if (!m_dirty || !bak.isOpen() || m_disabled)
        return true;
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
            return true;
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
        return true;
    }
    if (m_inPlace && runrecord::append(bak, m_place, lines, &m_error))
        return true;
    // The first time, or after an append that failed part way: whole, which drops a torn line.
    // Never appended to again after a failure, as what follows a torn line cannot be read.
    m_error = runrecord::write(bak, m_record, &m_place);
    m_inPlace = !m_error.failed();
    // A run without back-up goes on: it has nothing to undo with anyway.
    return m_inPlace || !m_record.backUp;
}

} // namespace zembrit
