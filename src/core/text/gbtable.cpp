/*
 * Converts between GB18030 bytes and UTF-8 by direct lookup, for ASCII and for those two-byte
 * pairs that LegacyConverter reads and writes back unchanged. The first use builds both tables
 * from that converter, and from then on they are only read. decode() and encode() append what they
 * can and return how many input bytes they consumed. They stop at the first thing the tables do
 * not hold, and TextCodec carries on from that position with the converters.
 */
#include "core/text/gbtable.h"

#include "core/platform/utf8.h"
#include "core/text/encodingnames.h"
#include "core/text/legacycodec.h"

#include <QString>

#include <cstring>
#include <vector>

namespace zembrit
{

namespace gbtable
{

namespace
{

constexpr int trails = 0xFE - 0x40 + 1; // 40-FE; 7F is no trail byte

// The two arrays mirror each other: a character is entered in both or in neither, so whatever
// decode() maps through them, encode() maps back to the same pair. Zero means no entry in either.
struct Tables {
    bool ok = false;
    std::vector<char16_t> decode; // (lead - 81) * trails + (trail - 40): the character, or 0
    std::vector<quint16> encode;  // the character: its pair, or 0

    Tables() : decode(size_t(0xFE - 0x81 + 1) * trails, 0), encode(0x10000, 0)
    {
        QByteArray pairs;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                // The slot for 7F still exists in the table and stays 0, so decode() stops there
                // without a test of its own.
                if (trail == 0x7F)
                    continue;
                pairs.append(char(lead));
                pairs.append(char(trail));
            }
        }
        const auto in = LegacyConverter::create(encodings::gb18030);
        QString chars;
        // The loop below finds a character's pair by position alone, character i at byte 2 * i,
        // which holds only if each pair gave one UTF-16 unit.
        if (!in || !in->decode(pairs.constData(), pairs.size(), chars) ||
            chars.size() != pairs.size() / 2)
            return; // not one character a pair: the converter alone reads the file
        // Each character must be written back as its own pair. All of them at once first, as
        // that is what the system's converter nearly always does; one by one where not.
        QByteArray again;
        auto out = LegacyConverter::create(encodings::gb18030);
        const bool whole = out && out->encode(chars, again) && again == pairs;
        for (qsizetype i = 0; i < chars.size(); ++i) {
            const char16_t c = chars[i].unicode();
            if (c < 0x80 || QChar::isSurrogate(c) || c == 0xFFFD)
                continue;
            const QByteArray pair = pairs.mid(2 * i, 2);
            if (!whole) {
                QByteArray one;
                if (!out || !out->encode(QStringView(&chars[i], 1), one)) {
                    out = LegacyConverter::create(encodings::gb18030); // its error state is kept
                    continue;
                }
                if (one != pair)
                    continue;
            }
            if (encode[c] != 0)
                continue; // two pairs for one character: at most one comes back
            const auto lead = static_cast<unsigned char>(pair[0]);
            const auto trail = static_cast<unsigned char>(pair[1]);
            // For example, B0 A1 goes to 47 * 191 + 97 = 9074.
            decode[size_t(lead - 0x81) * trails + (trail - 0x40)] = c;
            encode[c] = quint16(lead << 8 | trail);
        }
        ok = true;
    }
};

const Tables &tables()
{
    // Built on the first call; the language makes other threads wait until the constructor is
    // done.
    static const Tables built;
    return built;
}

} // namespace

bool available()
{
    return tables().ok;
}

// Stops before a NUL, a four-byte form, an unmapped pair or a lead byte at the end of the block,
// which TextCodec may hold for the next one.
qsizetype decode(const char *data, qsizetype size, QByteArray &text)
{
    const Tables &t = tables();
    if (!t.ok)
        return 0;
    const qsizetype old = text.size();
    text.resize(old + size + size / 2); // a pair is at most three bytes of UTF-8
    auto out = reinterpret_cast<unsigned char *>(text.data() + old);
    auto p = reinterpret_cast<const unsigned char *>(data);
    const auto end = p + size;
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            if (b == 0)
                break;
            const unsigned char *ascii = utf8::skipAscii(p + 1, end, true);
            std::memcpy(out, p, size_t(ascii - p));
            out += ascii - p;
            p = ascii;
            continue;
        }
        // These bounds also keep the index inside the table: lead 81-FE, trail 40-FE.
        if (end - p < 2 || b == 0x80 || b == 0xFF || p[1] < 0x40 || p[1] == 0xFF)
            break;
        const char16_t c = t.decode[size_t(b - 0x81) * trails + (p[1] - 0x40)];
        if (c == 0)
            break;
        // The table holds nothing below 80, so two bytes are the least: U+554A takes three, E5 95
        // 8A.
        if (c < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | c >> 6);
        } else {
            *out++ = static_cast<unsigned char>(0xE0 | c >> 12);
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        }
        *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        p += 2;
    }
    // Cuts off the part of the worst-case reserve that was not written.
    text.resize(reinterpret_cast<char *>(out) - text.data());
    return reinterpret_cast<const char *>(p) - data;
}

qsizetype encode(const char *text, qsizetype size, QByteArray &bytes)
{
    const Tables &t = tables();
    if (!t.ok)
        return 0;
    const qsizetype old = bytes.size();
    bytes.resize(old + size); // never longer than the UTF-8
    auto out = reinterpret_cast<unsigned char *>(bytes.data() + old);
    auto p = reinterpret_cast<const unsigned char *>(text);
    const auto end = p + size;
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            const unsigned char *ascii = utf8::skipAscii(p + 1, end);
            std::memcpy(out, p, size_t(ascii - p));
            out += ascii - p;
            p = ascii;
            continue;
        }
        char32_t c;
        qsizetype length;
        // Four-byte UTF-8 falls through to the break, so c stays within FFFF and inside the encode
        // table. So does a sequence cut short by the end.
        if ((b & 0xE0) == 0xC0 && end - p >= 2) {
            c = char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
            length = 2;
        } else if ((b & 0xF0) == 0xE0 && end - p >= 3) {
            c = char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            length = 3;
        } else {
            break;
        }
        // On a character without a pair, p still points at its first byte, so the caller can
        // resume with it whole.
        const quint16 pair = t.encode[c];
        if (pair == 0)
            break;
        *out++ = static_cast<unsigned char>(pair >> 8);
        *out++ = static_cast<unsigned char>(pair & 0xFF);
        p += length;
    }
    bytes.resize(reinterpret_cast<char *>(out) - bytes.data());
    return reinterpret_cast<const char *>(p) - text;
}

} // namespace gbtable

} // namespace zembrit
