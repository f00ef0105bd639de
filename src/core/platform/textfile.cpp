/*
 * Turns small UTF-8 files into lists of lines and back. Reading takes a bounded number of bytes,
 * checks size and line count, then decodes, and only text that passes reaches splitLines. Writing
 * gathers all bytes first and goes through QSaveFile, so the old file stays in place until commit
 * succeeds.
 */
#include "core/platform/textfile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace zembrit
{

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype lf = text.indexOf(u'\n', start);
        if (lf < 0) {
            lines.append(text.mid(start));
            break;
        }
        qsizetype end = lf;
        // The bound at start keeps an empty line from looking at the character before it, which at
        // the start of the text would be index -1.
        if (end > start && text.at(end - 1) == u'\r')
            --end;
        lines.append(text.mid(start, end - start));
        start = lf + 1;
    }
    return lines;
}

TextLines readTextLines(const QString &path, qint64 maxBytes, qsizetype maxLines)
{
    TextLines result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    // One byte past the bound tells a file too large, whatever size it claims.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    // Counted on the raw bytes, before the cost of decoding and splitting, and in step with
    // splitLines: "a\nb" and "a\nb\n" both count as two.
    const qsizetype lineCount =
        bytes.count('\n') + (!bytes.isEmpty() && !bytes.endsWith('\n') ? 1 : 0);
    if (bytes.size() > maxBytes || lineCount > maxLines) {
        result.refusal = TextLines::Refusal::TooLarge;
        return result;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // A NUL is valid UTF-8, so the decoder does not report it and it needs its own test.
    if (decoder.hasError() || bytes.contains('\0')) {
        result.refusal = TextLines::Refusal::NotText;
        return result;
    }
    result.lines = splitLines(text);
    return result;
}

QString writeTextLines(const QString &path, const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

} // namespace zembrit
