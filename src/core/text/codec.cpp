#include "core/text/codec.h"

#include "core/text/encodingnames.h"
#include "core/text/gbtable.h"

#include <algorithm>

namespace zembrit
{

using Problem = FileOutcome::Problem;

namespace
{

// How an escape encoding's text goes back to ASCII: what its writer puts after the last
// character of its other set.
QByteArray backToAscii(const QByteArray &name)
{
    if (name == encodings::hz)
        return QByteArrayLiteral("~}");
    if (name == encodings::iso2022Jp)
        return QByteArrayLiteral("\x1B(B");
    if (name == encodings::iso2022Kr || name == encodings::iso2022Cn)
        return QByteArrayLiteral("\x0F");
    return QByteArray();
}

} // namespace

TextCodec::TextCodec(Utf16 order)
    : m_name(order == Utf16::LittleEndian ? encodings::utf16le : encodings::utf16be), m_utf16(order)
{
    restart();
}

TextCodec::TextCodec(const QByteArray &legacyName)
    : m_name(legacyName),
      m_byTable(legacyName.toUpper() == encodings::gb18030 && gbtable::available())
{
    restart();
    m_known = m_byTable || createConverters();
}

bool TextCodec::isValid() const
{
    return m_utf16 || m_known;
}

bool TextCodec::createConverters()
{
    if (!m_legacyIn)
        m_legacyIn = LegacyConverter::create(m_name);
    if (!m_legacyBack)
        m_legacyBack = LegacyConverter::create(m_name);
    if (!m_legacyOut)
        m_legacyOut = LegacyConverter::create(m_name);
    return m_legacyIn && m_legacyBack && m_legacyOut;
}

void TextCodec::restart()
{
    m_unconfirmed.clear();
    m_backStarted = false;
    m_outStarted = false;
    m_highSurrogateLast = false;
    m_held.clear();
    m_tablePass = m_byTable;
    m_hasLead = false;
    if (m_utf16) {
        const auto encoding =
            *m_utf16 == Utf16::LittleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        m_decoder.emplace(encoding);
        m_encoder.emplace(encoding);
        return;
    }
    // Fresh converters for the pass, made when first needed.
    m_legacyIn.reset();
    m_legacyBack.reset();
    m_legacyOut.reset();
    if (!m_byTable)
        createConverters();
}

Problem TextCodec::checkDecoded(const QString &decoded)
{
    // A NUL character or a surrogate without its partner cannot be text; both are fine in
    // QString, so they are looked for here, across block boundaries too.
    for (const QChar c : decoded) {
        if (c.unicode() == 0)
            return Problem::Binary;
        if (m_highSurrogateLast != c.isLowSurrogate())
            return m_utf16 ? Problem::BadUtf16 : Problem::UnknownEncoding;
        m_highSurrogateLast = c.isHighSurrogate();
    }
    return Problem::None;
}

Problem TextCodec::decode(const char *data, qsizetype size, bool atEnd, QByteArray &text)
{
    if (m_tablePass)
        return decodeByTable(data, size, atEnd, text);
    // In pieces: the converters' own buffers for a piece are several times its size, and the
    // block is megabytes. Characters and surrogate pairs cut between pieces are held as between
    // blocks.
    constexpr qsizetype piece = 256 * 1024;
    for (qsizetype done = 0; done < size || done == 0; done += piece) {
        const qsizetype length = std::min(piece, size - done);
        const bool last = done + length >= size;
        if (const Problem problem = decodePiece(data + done, length, atEnd && last, text);
            problem != Problem::None)
            return problem;
        if (last)
            break;
    }
    return Problem::None;
}

// What the tables read round-trips by their making; from the first bytes they cannot read (or a
// lead byte at the very end) the pass goes on through the converters, which check the round
// trip from that character on.
Problem TextCodec::decodeByTable(const char *data, qsizetype size, bool atEnd, QByteArray &text)
{
    const auto slow = [&](const char *from, qsizetype length) {
        m_tablePass = false;
        if (!createConverters())
            return Problem::UnknownEncoding;
        return decode(from, length, atEnd, text);
    };
    if (m_hasLead) {
        m_hasLead = false;
        const char pair[2] = {m_lead, size > 0 ? data[0] : '\0'};
        if (size == 0 || gbtable::decode(pair, 2, text) != 2) {
            const QByteArray rest = QByteArray(1, m_lead) + QByteArray(data, size);
            return slow(rest.constData(), rest.size());
        }
        ++data;
        --size;
    }
    const qsizetype done = gbtable::decode(data, size, text);
    if (done == size)
        return Problem::None;
    const auto lead = static_cast<unsigned char>(data[done]);
    if (!atEnd && done + 1 == size && lead >= 0x81 && lead <= 0xFE) {
        m_lead = data[done];
        m_hasLead = true;
        return Problem::None;
    }
    return slow(data + done, size - done);
}

Problem TextCodec::decodePiece(const char *data, qsizetype size, bool atEnd, QByteArray &text)
{
    const Problem unreadable = m_utf16 ? Problem::BadUtf16 : Problem::UnknownEncoding;
    QString decoded;
    QByteArray again;
    if (m_utf16) {
        decoded = m_decoder->decode(QByteArrayView(data, size));
        if (m_decoder->hasError())
            return unreadable;
        again = m_encoder->encode(decoded);
        if (m_encoder->hasError())
            return Problem::RoundTrip;
    } else {
        if (!m_legacyIn->decode(data, size, decoded))
            return unreadable;
        if (!encodeLegacy(*m_legacyBack, m_backStarted, decoded, again))
            return Problem::RoundTrip;
    }
    if (const Problem problem = checkDecoded(decoded); problem != Problem::None)
        return problem;
    // The bytes encoded again must be the bytes read, in order; a character cut off at the
    // end of a block comes back with the next one.
    m_unconfirmed.append(data, size);
    if (!m_unconfirmed.startsWith(again))
        return Problem::RoundTrip;
    m_unconfirmed.remove(0, again.size());
    // A text that ends inside an escape encoding's other set ends with its way back to ASCII,
    // which the converter writes only before the next ASCII character: there is none.
    if (atEnd && !m_unconfirmed.isEmpty() && m_unconfirmed == backToAscii(m_name))
        m_unconfirmed.clear();
    if (atEnd && (!m_unconfirmed.isEmpty() || m_highSurrogateLast))
        return m_utf16 ? Problem::BadUtf16 : Problem::RoundTrip;
    // A pair of surrogates is one character: never cut between them.
    decoded.prepend(m_held);
    m_held.clear();
    if (!atEnd && !decoded.isEmpty() && decoded.back().isHighSurrogate()) {
        m_held = decoded.back();
        decoded.chop(1);
    }
    text.append(decoded.toUtf8());
    return Problem::None;
}

bool TextCodec::canHold(const QByteArray &text) const
{
    if (m_utf16)
        return true; // every character has a UTF-16 form
    const QString wanted = QString::fromUtf8(text);
    const auto out = LegacyConverter::create(m_name);
    const auto in = LegacyConverter::create(m_name);
    QByteArray bytes;
    QString back;
    return out && in && out->encode(wanted, bytes) &&
           in->decode(bytes.constData(), bytes.size(), back) && back == wanted;
}

bool TextCodec::encode(const char *text, qsizetype size, QByteArray &bytes)
{
    if (m_byTable) {
        bytes.resize(0);
        const qsizetype done = gbtable::encode(text, size, bytes);
        if (done == size)
            return true;
        if (!m_legacyOut)
            m_legacyOut = LegacyConverter::create(m_name);
        QByteArray rest;
        if (!m_legacyOut || !encodeLegacy(*m_legacyOut, m_outStarted,
                                          QString::fromUtf8(text + done, size - done), rest))
            return false;
        bytes.append(rest);
        return true;
    }
    const QString decoded = QString::fromUtf8(text, size);
    if (m_utf16) {
        bytes = m_encoder->encode(decoded);
        return !m_encoder->hasError();
    }
    return encodeLegacy(*m_legacyOut, m_outStarted, decoded, bytes);
}

// HZ starts in ASCII, yet ICU's encoder opens its output with ~} (back to ASCII): a no-op that
// no HZ file has, dropped so that the bytes come back the same.
bool TextCodec::encodeLegacy(LegacyConverter &converter, bool &started, QStringView text,
                             QByteArray &bytes)
{
    if (!converter.encode(text, bytes))
        return false;
    if (!started && !bytes.isEmpty()) {
        started = true;
        if (m_name == encodings::hz && bytes.startsWith("~}"))
            bytes.remove(0, 2);
    }
    return true;
}

} // namespace zembrit
