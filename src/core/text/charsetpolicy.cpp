#include "core/text/charsetpolicy.h"

#include "core/platform/utf8.h"
#include "core/text/encodingnames.h"
#include "core/text/legacycodec.h"

#include <algorithm>
#include <iterator>

namespace zembrit::charset
{

using Problem = FileOutcome::Problem;

namespace
{

bool isOneOf(const QByteArray &name, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char *n) { return name == n; });
}

template <size_t N> bool isOneOf(const QByteArray &name, const char *const (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char *n) { return name == n; });
}

bool readsAsChinese(const GbTally &gb)
{
    return gb.valid && gb.twoByte + gb.fourByte > 0 &&
           gb.inGb2312 * 100 >= gb.twoByte * gb2312SharePercent;
}

bool hzReadsAsChinese(const HzTally &hz)
{
    return hz.valid && hz.brackets > 0 && hz.pairs > 0 &&
           hz.commonPairs * 100 >= hz.pairs * hzCommonSharePercent &&
           hz.letterBrackets < hz.brackets;
}

// The same encoding with more characters, where the detector's name does not read a file: what
// its writers' systems add to it.
QByteArray widerForm(const QByteArray &name)
{
    if (name == encodings::shiftJis)
        return encodings::shiftJisx0213;
    if (name == encodings::eucJp)
        return encodings::eucJisx0213;
    if (name == encodings::big5)
        return encodings::cp950;
    if (name == encodings::eucKr)
        return encodings::cp949;
    if (name == encodings::tis620)
        return encodings::windows874;
    return QByteArray();
}

// JIS X 0208, the part every Japanese encoding shares: row and cell 1-94. Rows 9-15 and 85-94
// are the vendors' (NEC's row 13, IBM's rows) and JIS X 0213's, each read its own way.
bool inJisX0208(int row, int cell)
{
    const auto in = [&](int from, int to) { return cell >= from && cell <= to; };
    switch (row) {
    case 1:
        return true;
    case 2:
        return in(1, 14) || in(26, 33) || in(42, 48) || in(60, 74) || in(82, 89) || cell == 94;
    case 3:
        return in(16, 25) || in(33, 58) || in(65, 90);
    case 4:
        return in(1, 83);
    case 5:
        return in(1, 86);
    case 6:
        return in(1, 24) || in(33, 56);
    case 7:
        return in(1, 33) || in(49, 81);
    case 8:
        return in(1, 32);
    case 47:
        return in(1, 51);
    case 84:
        return in(1, 6);
    default:
        return row >= 16 && row <= 83;
    }
}

// Cells that JIS's own table and Microsoft's read as different characters (― and —, 〜 and ～,
// ‖ and ∥, − and －, ¢ and ￠, £ and ￡, ¬ and ￢, ＼ and \): whatever one writes there, the
// other reads as something else.
bool ambiguousJisCell(int row, int cell)
{
    return (row == 1 && (cell == 29 || cell == 32 || cell == 33 || cell == 34 || cell == 61 ||
                         cell == 81 || cell == 82)) ||
           (row == 2 && cell == 44);
}

bool jisCellShared(int row, int cell, bool strict)
{
    return !ambiguousJisCell(row, cell) && (!strict || inJisX0208(row, cell));
}

using Bytes = const unsigned char *;

bool eucJpAgrees(Bytes p, qsizetype size, bool strict)
{
    for (qsizetype i = 0; i < size;) {
        if (p[i] < 0x80) {
            ++i;
        } else if (p[i] == 0x8E) {
            i += 2; // a half-width kana
        } else if (p[i] == 0x8F) {
            if (strict)
                return false; // JIS X 0212, which EUC-JIS-2004 reads as its plane 2
            i += 3;
        } else {
            if (i + 1 >= size || !jisCellShared(p[i] - 0xA0, p[i + 1] - 0xA0, strict))
                return false;
            i += 2;
        }
    }
    return true;
}

bool shiftJisAgrees(Bytes p, qsizetype size, bool strict)
{
    for (qsizetype i = 0; i < size;) {
        const int lead = p[i];
        if (lead < 0x80 || (lead >= 0xA1 && lead <= 0xDF)) {
            ++i; // ASCII or a half-width kana
            continue;
        }
        if (i + 1 >= size || lead >= 0xF0)
            return false; // user-defined, IBM's, or JIS X 0213's plane 2
        const int trail = p[i + 1];
        int row = (lead <= 0x9F ? lead - 0x81 : lead - 0xC1) * 2 + 1;
        int cell;
        if (trail >= 0x9F) {
            ++row;
            cell = trail - 0x9E;
        } else {
            cell = trail - 0x3F - (trail >= 0x80 ? 1 : 0);
        }
        if (!jisCellShared(row, cell, strict))
            return false;
        i += 2;
    }
    return true;
}

// ISO-2022-JP: JIS X 0208 between ESC $ B (or ESC $ @) and the escape back to ASCII.
bool iso2022JpAgrees(Bytes p, qsizetype size)
{
    bool twoByte = false;
    for (qsizetype i = 0; i < size;) {
        if (p[i] == 0x1B) {
            const QByteArray escape(reinterpret_cast<const char *>(p + i),
                                    std::min<qsizetype>(3, size - i));
            if (escape == "\x1B$B" || escape == "\x1B$@")
                twoByte = true;
            else if (escape == "\x1B(B")
                twoByte = false;
            else
                return false; // JIS X 0212, half-width kana, JIS-Roman: not every reader's
            i += 3;
        } else if (twoByte) {
            if (i + 1 >= size || !jisCellShared(p[i] - 0x20, p[i + 1] - 0x20, true))
                return false;
            i += 2;
        } else {
            ++i;
        }
    }
    return true;
}

// Code page 936 (GBK) and GB18030 share their two-byte characters but for € (80 in one, A2 E3
// in the other), a few that GB18030 mapped anew (A8 BC, A8 BF, A9 89-95, A6 D9-DF, A6 EC-ED,
// A6 F3, FE 50-A0) and the user-defined areas; GBK has no four-byte forms.
bool gbkAgrees(Bytes p, qsizetype size)
{
    for (qsizetype i = 0; i < size;) {
        const int b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b == 0x80 || i + 1 >= size)
            return false;
        const int t = p[i + 1];
        const bool fourByte = t >= 0x30 && t <= 0x39;
        const bool remapped =
            (b == 0xA2 && t == 0xE3) || (b == 0xA8 && (t == 0xBC || t == 0xBF)) ||
            (b == 0xA9 && t >= 0x89 && t <= 0x95) ||
            (b == 0xA6 && ((t >= 0xD9 && t <= 0xDF) || t == 0xEC || t == 0xED || t == 0xF3)) ||
            (b == 0xFE && t >= 0x50 && t <= 0xA0);
        const bool userDefined = (b >= 0xAA && b <= 0xAF && t >= 0xA1) ||
                                 (b >= 0xF8 && t >= 0xA1) || (b >= 0xA1 && b <= 0xA7 && t <= 0xA0);
        if (fourByte || remapped || userDefined)
            return false;
        i += 2;
    }
    return true;
}

// KS X 1001 (both bytes A1-FE) is what EUC-KR and code page 949 share; 949's other Hangul is
// Windows' alone.
bool eucKrAgrees(Bytes p, qsizetype size)
{
    for (qsizetype i = 0; i < size;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 >= size || p[i] < 0xA1 || p[i + 1] < 0xA1)
            return false;
        i += 2;
    }
    return true;
}

// Big5's common part: A1-F9 less the rows Windows, ETEN and Hong Kong each fill their own way
// (C6-C8, F9-FE, 81-A0, the end of row A3 where Windows put €), and the cells their tables read
// differently (• and ‧, ￣ and ‾, ～ and
// ~, the doubled 兀 and 嗀).
bool big5Agrees(Bytes p, qsizetype size)
{
    for (qsizetype i = 0; i < size;) {
        const int lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 >= size || lead < 0xA1 || lead >= 0xF9 || (lead >= 0xC6 && lead <= 0xC8))
            return false;
        const int cell = lead << 8 | p[i + 1];
        if ((lead == 0xA3 && p[i + 1] >= 0xC0) || cell == 0xA145 || cell == 0xA14E ||
            cell == 0xA1C2 || cell == 0xA1C3 || cell == 0xA1C5 || cell == 0xA1E3 ||
            cell == 0xA1F2 || cell == 0xA1F3 || cell == 0xA2CC || cell == 0xA2CE)
            return false;
        i += 2;
    }
    return true;
}

QString decodedIn(const QByteArray &name, const QByteArray &bytes, bool &ok)
{
    QString text;
    const auto in = LegacyConverter::create(name);
    ok = in && in->decode(bytes.constData(), bytes.size(), text);
    return text;
}

// How a text reads in a code page; read says whether it decodes at all.
TextLook lookIn(const QByteArray &name, const QByteArray &bytes, bool &read)
{
    TextLook look;
    const QByteArray text = decodedIn(name, bytes, read).toUtf8();
    if (read)
        look.feed(text.constData(), text.size());
    return look;
}

// The letters beyond ASCII of the languages written in the Latin code pages, small letters
// (with those of languages close enough to share a row). A wrong Latin code page reads a
// language's accents as letters no one language has together: Lithuanian ž, ų, ę of
// Windows-1257 read as þ, ø, æ in Windows-1252 (Icelandic þ, Danish ø).
const char16_t *const latinAlphabets[] = {
    u"äöüßéàèáóâêôîûçëï",    // German, with the French and Dutch words it borrows
    u"àâæçéèêëîïôœùûüÿ",     // French
    u"áéíóúüñàèìòùïçâêôãõ·", // Spanish, Catalan, Portuguese, Italian, Galician
    u"äëéèïöüáóúêûôî",       // Dutch, Afrikaans
    u"æøåéóäöàüá",           // Danish, Norwegian, Swedish
    u"áéíóúýþæöð",           // Icelandic, Faroese
    u"äöåšžõü",              // Finnish, Estonian
    u"ąćęłńóśźżäöüé",        // Polish
    u"áčďéěíňóřšťúůýžäĺľôŕ", // Czech, Slovak
    u"čćđšžäöüéá",           // Slovene, Croatian, Bosnian, Serbian
    u"áéíóöőúüűä",           // Hungarian
    u"ăâîșțşţéá",            // Romanian
    u"çëé",                  // Albanian
    u"çğıöşüâîûi",           // Turkish: ı, and the i that İ is in small letters
    u"ąčęėįšųūžäöüé",        // Lithuanian
    u"āčēģīķļņšūžäöüõ",      // Latvian, Livonian
    u"ĉĝĥĵŝŭéà",             // Esperanto
    u"ċġħżàèìòù",            // Maltese
    u"áčđŋšŧžåäöæøâ",        // Sami
};

bool inOneAlphabet(const QString &text)
{
    QString letters;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 && c.isLetter() && !letters.contains(c.toLower()))
            letters.append(c.toLower());
    }
    return std::any_of(std::begin(latinAlphabets), std::end(latinAlphabets), [&](auto alphabet) {
        const QString known = QString::fromUtf16(alphabet);
        return std::all_of(letters.begin(), letters.end(),
                           [&](QChar c) { return known.contains(c); });
    });
}

// The code pages a detector that names encoding may have seen instead: its siblings and those
// it is named for (likelyMisnamed's rows it heads); with heads, also those named for it (the
// Mac and DOS code pages whose rows hold it).
QList<QByteArray> likelyOthers(const QByteArray &encoding, bool withHeads)
{
    QList<QByteArray> others;
    const auto add = [&](const auto &rows, bool anyMember) {
        for (const auto &row : rows) {
            const auto at = std::find_if(std::begin(row), std::end(row),
                                         [&](const char *n) { return n && encoding == n; });
            if (at == std::end(row))
                continue;
            if (!anyMember && at != std::begin(row)) {
                if (withHeads && !others.contains(row[0]))
                    others.append(row[0]);
                continue;
            }
            for (const char *name : row) {
                if (name && encoding != name && !others.contains(name))
                    others.append(name);
            }
        }
    };
    add(encodings::oneByteSiblings, true);
    add(encodings::likelyMisnamed, false);
    return others;
}

bool readsAsJohab(const QByteArray &sample)
{
    bool read = false;
    const QString text = decodedIn(encodings::johab, sample, read);
    if (!read)
        return false;
    qint64 beyondAscii = 0;
    qint64 syllables = 0;
    for (const QChar c : text) {
        beyondAscii += c.unicode() >= 0x80;
        syllables += c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3;
    }
    if (syllables < minJohabSyllables || syllables * 100 < beyondAscii * johabHangulSharePercent)
        return false;
    // Code page 949 by both its names: ICU's CP949 is IBM's table, without Windows' Hangul.
    for (const char *korean : {encodings::cp949, encodings::uhc}) {
        decodedIn(korean, sample, read);
        if (read)
            return false;
    }
    return true;
}

bool isLatin(const QByteArray &name)
{
    return isOneOf(name, encodings::latinCodePages) || isOneOf(name, encodings::latinMacAndDos);
}

// Every one-byte code page a file may be in: the Latin ones and each row of siblings and of
// those a detector takes for each other.
QList<QByteArray> everyOneByteCodePage()
{
    QList<QByteArray> all;
    const auto add = [&](const char *name) {
        if (name && !all.contains(name))
            all.append(name);
    };
    for (const char *name : encodings::latinCodePages)
        add(name);
    for (const char *name : encodings::latinMacAndDos)
        add(name);
    for (const auto &row : encodings::oneByteSiblings)
        std::for_each(std::begin(row), std::end(row), add);
    for (const auto &row : encodings::likelyMisnamed)
        std::for_each(std::begin(row), std::end(row), add);
    return all;
}

// The code pages a text in encoding may also be in: with a Latin one, every Latin code page;
// otherwise its siblings and those the detector takes it for (see likelyOthers).
QList<QByteArray> mayAlsoBe(const QByteArray &encoding)
{
    QList<QByteArray> others = likelyOthers(encoding, true);
    if (!isLatin(encoding))
        return others;
    const auto add = [&](const auto &names) {
        for (const char *name : names) {
            if (encoding != name && !others.contains(name))
                others.append(name);
        }
    };
    add(encodings::latinCodePages);
    add(encodings::latinMacAndDos);
    return others;
}

// The detector's one-byte answer, or where the sample shows it wrong, the first code page it
// may have seen instead that reads the sample as a language: Latin text as Latin text (a few
// Chinese characters also read as a word or two of accented letters).
QByteArray oneByteReading(const LegacyFacts &facts)
{
    bool read = false;
    if (!lookIn(facts.detected, facts.sample, read).showsWrong() || !read)
        return facts.detected;
    const QList<QByteArray> others = mayAlsoBe(facts.detected);
    for (const QByteArray &other : others) {
        const TextLook look = lookIn(other, facts.sample, read);
        if (read && (isLatin(other) ? look.readsAsLatin() : look.readsAsLanguage()))
            return other;
    }
    // Too few letters to read as a language (a word or two: Oriëntering, whose ë Mac Central
    // European reads as a capital): the first Latin code page that reads it as Latin words,
    // whose readers are then every code page that does (readersOf).
    for (const QByteArray &other : others) {
        if (isLatin(other) && lookIn(other, facts.sample, read).readsAsLatinWords() && read)
            return other;
    }
    return facts.detected;
}

} // namespace

void TextLook::feed(const char *data, qsizetype size)
{
    if (beyondAscii == 0) {
        // Looked at from the first character beyond ASCII: a file may start with pages of ASCII.
        const char *high = std::find_if(data, data + size, [](char c) { return (c & 0x80) != 0; });
        // Its ASCII words count all the same, by their bytes ("quizá" is no lone letter, "Die
        // Sprache heißt" three words of plain letters).
        if (withLetters) {
            for (const char *p = data; p < high; ++p) {
                const bool letter = (*p | 0x20) >= 'a' && (*p | 0x20) <= 'z';
                asciiInWords += letter && lastLetter;
                lastLetter = letter;
                lastLower = letter && *p >= 'a';
                capitalsInRow = letter && *p < 'a' ? capitalsInRow + 1 : 0;
                lastScript = letter ? QChar::Script_Latin : 0;
                lastAscii = true;
            }
        }
        if (high > data)
            lastAsciiLetter = (high[-1] | 0x20) >= 'a' && (high[-1] | 0x20) <= 'z';
        size -= high - data;
        data = high;
    }
    if (fed >= lookBytes || size == 0)
        return;
    fed += size;
    if (!withLetters) {
        // Controls (C2 80-9F), private use (EE, EF 80-A3) and U+FFFD (EF BF BD) by their bytes.
        const auto p = reinterpret_cast<const unsigned char *>(data);
        const auto asciiLetter = [](unsigned char b) {
            return (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
        };
        for (qsizetype i = 0; i < size; ++i) {
            if (p[i] < 0x80)
                i = utf8::skipAscii(p + i, p + size) - p;
            if (i == size || (p[i] & 0xC0) != 0xC0)
                continue;
            ++beyondAscii;
            afterAsciiLetter += i > 0 ? asciiLetter(p[i - 1]) : lastAsciiLetter;
            const unsigned char next = i + 1 < size ? p[i + 1] : 0;
            const unsigned char third = i + 2 < size ? p[i + 2] : 0;
            control += (p[i] == 0xC2 && next < 0xA0) || p[i] == 0xEE ||
                       (p[i] == 0xEF && (next <= 0xA3 || (next == 0xBF && third == 0xBD)));
        }
        lastAsciiLetter = asciiLetter(p[size - 1]);
        return;
    }
    // Signs that stand between letters in real text: the apostrophe, the middle dot of Catalan,
    // the soft hyphen, the no-break space (Czech puts one after a one-letter word).
    const auto inWords = [](char32_t c) {
        return c == u'’' || c == u'·' || c == 0xAD || c == 0xA0;
    };
    const QString text = QString::fromUtf8(data, size);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // A mark on a letter of another script than Latin is part of it (Arabic vowel signs,
        // Hebrew points, Thai vowels); on a Latin letter it is taken for a sign, as ever.
        if (lastLetter && lastScript != QChar::Script_Latin && c >= 0x80 &&
            QChar::category(c) == QChar::Mark_NonSpacing) {
            ++beyondAscii;
            continue;
        }
        // A modifier letter (ˇ, ˆ) is a sign a wrong code page makes of an accented letter.
        const bool letter =
            c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
                     : QChar::isLetter(c) && QChar::category(c) != QChar::Letter_Modifier;
        const int script = letter ? (c < 0x80 ? QChar::Script_Latin : QChar::script(c)) : 0;
        // Letters of no one script (µ, ª) go with any.
        const bool otherScript = lastLetter && script > QChar::Script_Common &&
                                 lastScript > QChar::Script_Common && script != lastScript;
        if (letter && signAfterLetter)
            ++odd;
        // Signs in a row after a letter are as many as one (Größe in code page 850 is Gr÷▀e).
        const bool signsAfterLetter = signAfterLetter;
        signAfterLetter = false;
        if (lastMayStandAlone && !letter)
            ++loneLetters;
        lastMayStandAlone = false;
        if (c >= 0x80) {
            ++beyondAscii;
            if (c < 0xA0 || (c >= 0xE000 && c <= 0xF8FF) || c == 0xFFFD)
                ++control;
            else if (letter && lastLower && QChar::isUpper(c))
                ++odd;
            else if (letter && otherScript)
                ++odd; // two scripts in one word
            else if (letter && script == QChar::Script_Latin &&
                     capitalsInRow >= minCapitalsBeforeSmall && QChar::isLower(c))
                ++odd; // RIJEâ: a capital accent of a word in capitals read as a small letter
            else if (lastLetter && QChar::category(c) == QChar::Symbol_Modifier && c != u'´')
                ++odd; // mogu¨: an accent standing after a letter (´ is typed for ': geht´s)
            else if (!letter && (lastLetter || signsAfterLetter) && !inWords(c))
                signAfterLetter = true;
            quotes += c == u'“' || c == u'”' || c == u'„' || c == u'«' || c == u'»' || c == u'‘' ||
                      c == u'’' || c == u'–' || c == u'—';
            letters += letter;
            latinLetters += script == QChar::Script_Latin;
            lastMayStandAlone = letter && !lastLetter;
        } else if (letter) {
            asciiInWords += lastLetter && lastScript == QChar::Script_Latin && lastAscii;
            odd += otherScript; // an ASCII letter right after a letter of another script
        }
        lastLetter = letter;
        lastLower = letter && (c < 0x80 ? c >= 'a' : QChar::isLower(c));
        const bool latinCapital =
            script == QChar::Script_Latin && (c < 0x80 ? c < 'a' : QChar::isUpper(c));
        capitalsInRow = latinCapital ? capitalsInRow + 1 : 0;
        lastScript = script;
        lastAscii = c < 0x80;
    }
}

bool TextLook::readsAsLanguage() const
{
    return letters - loneLetters >= minOneByteLetters && !showsWrong();
}

// The design's order: a byte-order mark; NULs (binary, or UTF-16 without its mark); an escape
// encoding in 7-bit text (HZ only where its brackets read as Chinese: ASCII words between ~{
// and ~} are ASCII); valid UTF-8; a UTF-8 mark on something else; mostly UTF-8 with stray
// bytes; then a legacy encoding.
FirstVerdict judgeFirst(const FirstReading &facts)
{
    const auto way = [](FirstVerdict::Way how, Problem problem = Problem::None,
                        const QByteArray &encoding = QByteArray()) {
        return FirstVerdict{how, problem, encoding};
    };
    const auto skip = [&](Problem problem) { return way(FirstVerdict::Skip, problem); };
    const bool utf16Mark = facts.mark.size() == 2;
    if (utf16Mark)
        return facts.oddLength ? skip(Problem::BadUtf16) : way(FirstVerdict::Utf16);
    if (facts.utf8.hasNul)
        return skip(facts.utf16WithoutMark ? Problem::Utf16WithoutMark : Problem::Binary);
    const bool sevenBit = facts.utf8.isUtf8() && facts.utf8.multibyteBytes == 0;
    if (sevenBit && facts.mark.isEmpty()) {
        if (!facts.escapes.isEmpty())
            return way(FirstVerdict::Escape, Problem::None, facts.escapes);
        if (hzReadsAsChinese(facts.hz))
            return way(FirstVerdict::Escape, Problem::None, encodings::hz);
    }
    if (facts.utf8.isUtf8()) {
        FirstVerdict utf8 = way(FirstVerdict::Utf8);
        utf8.mayBeHz = sevenBit && facts.mark.isEmpty() && facts.hz.valid && facts.hz.brackets > 0;
        return utf8;
    }
    if (!facts.mark.isEmpty())
        return skip(Problem::UnknownEncoding); // a UTF-8 mark promises UTF-8
    if (facts.utf8.isMixed())
        return skip(Problem::MixedUtf8);
    return way(FirstVerdict::Legacy);
}

// Big5, Shift_JIS, EUC-JP and EUC-KR text nearly always decodes as GB18030 too, as other
// characters: the detector's East Asian answer goes first. Then Chinese: what the detector names
// GB18030, or what reads as Chinese by its share of GB2312 characters (the detector guesses on
// short Chinese: two characters come out as KOI8-R); then the detector's one-byte answer.
std::optional<Candidate> judgeLegacy(const LegacyFacts &facts)
{
    const QByteArray &detected = facts.detected;
    if (isOtherEastAsianEncoding(detected))
        return Candidate{detected, Found::EastAsian, widerForm(detected)};
    const bool systemChinese = isGbEncoding(facts.preferred);
    if (isGbEncoding(detected))
        return Candidate{systemChinese ? facts.preferred : detected, Found::Chinese, {}};
    if (systemChinese && readsAsChinese(facts.gb))
        return Candidate{facts.preferred, Found::ChineseByShare, {}};
    if (detected.isEmpty()) {
        if (readsAsJohab(facts.sample))
            return Candidate{encodings::johab, Found::EastAsian, {}};
        return std::nullopt;
    }
    const QByteArray reading = oneByteReading(facts);
    return Candidate{reading, Found::OneByte, widerForm(reading)};
}

bool isSure(Found found, const TextLook &look)
{
    switch (found) {
    case Found::Chinese:
    case Found::EastAsian:
        return look.beyondAscii >= minMultiByteCharacters && look.control == 0 &&
               !look.insideLatinWords();
    case Found::ChineseByShare:
        return false; // the detector reads it otherwise: a short text shows nothing for sure
    case Found::OneByte:
        // Read as accented Latin letters, it must read as Latin words too: every language
        // written in Latin letters has more plain ones (a short Big5 line read as Windows-1252
        // is accented letters and signs, with hardly a plain letter beside them).
        return look.readsAsLanguage() && (look.latinLetters == 0 || look.readsAsLatin());
    }
    return false;
}

Readers readersOf(const QByteArray &encoding, const LegacyFacts &facts)
{
    Readers readers;
    readers.encoding = encoding.toUpper();
    readers.gbFourByte = facts.gb.fourByte > 0;
    // The siblings and the code pages the detector takes the encoding for; where the detector
    // named another code page, that one and what it may be.
    QList<QByteArray> candidates = likelyOthers(readers.encoding, false);
    const bool switched = !facts.detected.isEmpty() && facts.detected != readers.encoding &&
                          mayAlsoBe(facts.detected).contains(readers.encoding);
    if (switched) {
        const QList<QByteArray> seen = mayAlsoBe(facts.detected) << facts.detected;
        for (const QByteArray &other : seen) {
            if (other != readers.encoding && !candidates.contains(other))
                candidates.append(other);
        }
    }
    // A code page that reads one of the file's bytes as a control or not at all is not the
    // file's; one the system has no converter for cannot be asked.
    const auto readsBytes = [&](const QByteArray &candidate) {
        const auto in = LegacyConverter::create(candidate);
        if (!in)
            return false;
        for (int b = 0; b < 128; ++b) {
            if (!facts.highBytes[size_t(b)])
                continue;
            const char byte = char(0x80 + b);
            QString read;
            if (!in->decode(&byte, 1, read) || read.size() != 1 ||
                (read[0].unicode() >= 0x80 && read[0].unicode() < 0xA0) ||
                read[0].unicode() == 0xFFFD)
                return false;
        }
        return true;
    };
    for (const QByteArray &candidate : candidates) {
        if (readsBytes(candidate))
            readers.oneByteSiblings.append(candidate);
    }
    if (!isLatin(readers.encoding) && readers.oneByteSiblings.isEmpty())
        return readers;
    bool decodes = false;
    const TextLook own = lookIn(readers.encoding, facts.sample, decodes);
    if (!decodes)
        return readers;
    const auto shownWrong = [&](const QByteArray &candidate) {
        return lookIn(candidate, facts.sample, decodes).showsWrong();
    };
    // A Latin text whose letters are those of one language is not read by a code page that makes
    // them letters no one language has together; nor by a code page of another script that reads
    // no letter of its own in it (German ü is ü in Arabic Windows-1256 too, whose writers
    // write Arabic).
    bool ownAlphabet = false;
    const auto mixesAlphabets = [&](const QByteArray &candidate) {
        bool read = false;
        const QString text = decodedIn(candidate, facts.sample, read);
        if (!ownAlphabet || !read)
            return false;
        if (!isLatin(candidate) && std::none_of(text.begin(), text.end(), [](QChar c) {
                return c.isLetter() && c.script() != QChar::Script_Latin &&
                       c.script() > QChar::Script_Common;
            }))
            return true;
        return !inOneAlphabet(text);
    };
    // Cyrillic, Greek, Hebrew and Arabic text that reads as a language rules out the code pages
    // of its script whose reading of it shows them wrong, as Latin text does below: Russian of
    // code page 866 read as Windows-1251 is letters and signs in turn (Ґ¬®ҐЁбЇ®), read as
    // KOI8-R box-drawing signs between letters.
    if (!isLatin(readers.encoding)) {
        if (own.readsAsLanguage())
            readers.oneByteSiblings.removeIf(shownWrong);
        return readers;
    }
    // Too few letters to tell (sureAmongReaders): Latin words are read by every one-byte code
    // page whose reading of them does not show it wrong, whatever the detector named. One that
    // reads an accent as a sign is a reader all the same: "in…" of Windows-1252 is "inů" in code
    // page 852, and either may be the text.
    ownAlphabet = inOneAlphabet(decodedIn(readers.encoding, facts.sample, decodes));
    if (!own.readsAsLanguage()) {
        if (own.readsAsLatinWords()) {
            readers.everyReaderKnown = true;
            readers.oneByteSiblings.clear();
            for (const QByteArray &other : everyOneByteCodePage()) {
                if (other != readers.encoding && readsBytes(other) && !shownWrong(other) &&
                    !mixesAlphabets(other))
                    readers.oneByteSiblings.append(other);
            }
        }
        return readers;
    }
    // Latin text that reads as a language rules out the code pages whose reading of it shows
    // them wrong. Having ruled out one the detector may have meant, it is read by every Latin
    // code page it does not rule out (a Mac text the detector names a DOS code page), not by
    // the detector's neighbours alone.
    const qsizetype before = readers.oneByteSiblings.size();
    readers.oneByteSiblings.removeIf(
        [&](const QByteArray &other) { return shownWrong(other) || mixesAlphabets(other); });
    if (switched || readers.oneByteSiblings.size() < before) {
        for (const QByteArray &other : mayAlsoBe(readers.encoding)) {
            if (!candidates.contains(other) && readsBytes(other) && !shownWrong(other) &&
                !mixesAlphabets(other))
                readers.oneByteSiblings.append(other);
        }
    }
    return readers;
}

bool sureAmongReaders(const TextLook &look, const Readers &readers)
{
    return readers.everyReaderKnown && look.readsAsLatinWords();
}

bool Readers::agree(const QString &text, Use use) const
{
    if (encoding.isEmpty() ||
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return true;
    const auto out = LegacyConverter::create(encoding);
    QByteArray bytes;
    if (!out || !out->encode(text, bytes))
        return true; // whether it can be written at all is canHold's business
    const auto p = reinterpret_cast<Bytes>(bytes.constData());
    const qsizetype size = bytes.size();
    using namespace encodings;
    if (isOneOf(encoding, {gb18030, gbk, cp936}))
        return use == Use::Find || (gbFourByte && encoding == gb18030) || gbkAgrees(p, size);
    if (encoding == eucJp || encoding == eucJisx0213)
        return eucJpAgrees(p, size, encoding == eucJp);
    if (isOneOf(encoding, {shiftJis, cp932, shiftJisx0213}))
        return shiftJisAgrees(p, size, encoding != shiftJisx0213);
    if (encoding == iso2022Jp)
        return iso2022JpAgrees(p, size);
    if (isOneOf(encoding, {eucKr, cp949}))
        return eucKrAgrees(p, size);
    if (isOneOf(encoding, {big5, cp950, big5Hkscs}))
        return big5Agrees(p, size);
    for (const QByteArray &sibling : oneByteSiblings) {
        bool ok = false;
        if (decodedIn(sibling, bytes, ok) != text || !ok)
            return false;
    }
    return true;
}

QList<QByteArray> readingsToAsk(const QByteArray &encoding, const QByteArray &detected,
                                const QByteArray &preferred, const QList<QByteArray> &siblings)
{
    QList<QByteArray> names;
    const auto add = [&](const QByteArray &name) {
        if (!name.isEmpty() && !names.contains(name.toUpper()))
            names.append(name.toUpper());
    };
    const auto addAll = [&](const auto &list) {
        for (const auto &name : list)
            add(QByteArray(name));
    };
    add(encoding);
    addAll(siblings);
    add(detected);
    add(widerForm(detected));
    if (!detected.isEmpty())
        addAll(mayAlsoBe(detected));
    add(preferred);
    addAll(encodings::eastAsianReadings);
    addAll(everyOneByteCodePage());
    addAll(encodings::otherOneByteReadings);
    return names;
}

bool mayHold(const QByteArray &reading, const QString &text, const std::bitset<128> &highBytes)
{
    const auto out = LegacyConverter::create(reading);
    if (!out)
        return false;
    const QList<uint> codePoints = text.toUcs4();
    for (const uint c : codePoints) {
        if (c < 0x80)
            continue;
        // A case-blind match may meet the character in any of its cases.
        const uint cases[] = {c, QChar::toLower(c), QChar::toUpper(c), QChar::toCaseFolded(c)};
        const bool held = std::any_of(std::begin(cases), std::end(cases), [&](uint form) {
            QByteArray bytes;
            if (!out->encode(QString::fromUcs4(reinterpret_cast<const char32_t *>(&form), 1),
                             bytes))
                return false;
            return std::all_of(bytes.begin(), bytes.end(), [&](char b) {
                return (b & 0x80) == 0 || highBytes[size_t(static_cast<unsigned char>(b) - 0x80)];
            });
        });
        if (!held)
            return false;
    }
    return true;
}

bool readsAsText(bool multiByte, const TextLook &look)
{
    if (multiByte)
        return look.control == 0 && !look.insideLatinWords();
    return !look.showsWrong();
}

bool isMultiByte(const QByteArray &name)
{
    using namespace encodings;
    return isGbEncoding(name) || isOtherEastAsianEncoding(name) ||
           isOneOf(name, encodings::eastAsianReadings) ||
           isOneOf(name, {cp932, shiftJisx0213, eucJisx0213, big5Hkscs, cp950, uhc, hz});
}

bool isGbEncoding(const QByteArray &name)
{
    return isOneOf(name, {encodings::gb18030, encodings::gbk, encodings::cp936, encodings::gb2312});
}

bool isOtherEastAsianEncoding(const QByteArray &name)
{
    using namespace encodings;
    return isOneOf(name, {big5, cp949, eucJp, eucKr, eucTw, shiftJis, johab});
}

} // namespace zembrit::charset
