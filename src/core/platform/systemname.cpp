#include "core/platform/systemname.h"

#include "core/platform/utf8.h"

namespace zembrit
{

namespace
{
constexpr char16_t carriedBase = 0xDC00; // a carried byte b is U+DC00 + b, b in 80..FF

bool isCarried(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at p, or 0 when the byte there starts none.
qsizetype sequenceLength(const uchar *p, const uchar *end)
{
    const utf8::Lead lead = utf8::lead(p[0]);
    if (lead.length <= 1)
        return lead.length;
    if (end - p < lead.length || p[1] < lead.low || p[1] > lead.high)
        return 0;
    for (qsizetype i = 2; i < lead.length; ++i) {
        if (!utf8::isContinuation(p[i]))
            return 0;
    }
    return lead.length;
}
} // namespace

QString nameFromSystem(QByteArrayView bytes)
{
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString result;
    result.reserve(bytes.size());
    const auto *begin = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *end = begin + bytes.size();
    const uchar *run = begin; // the valid text not yet appended
    for (const uchar *p = begin; p < end;) {
        if (const qsizetype length = sequenceLength(p, end)) {
            p += length;
            continue;
        }
        result += QString::fromUtf8(reinterpret_cast<const char *>(run), p - run);
        result += QChar(char16_t(carriedBase + *p));
        run = ++p;
    }
    result += QString::fromUtf8(reinterpret_cast<const char *>(run), end - run);
    return result;
}

QByteArray nameToSystem(QStringView name)
{
    QByteArray result;
    result.reserve(name.size());
    qsizetype run = 0; // the start of the text not yet appended
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c == 0)
            return QByteArray();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i; // a pair: a character beyond U+FFFF
            continue;
        }
        if (!QChar::isSurrogate(c))
            continue;
        if (!isCarried(c))
            return QByteArray();
        result += name.mid(run, i - run).toUtf8();
        result += char(c - carriedBase);
        run = i + 1;
    }
    result += name.mid(run).toUtf8();
    return result;
}

QString shownName(const QString &name)
{
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        if (c.isHighSurrogate() && i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

} // namespace zembrit
