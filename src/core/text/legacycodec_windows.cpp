// Legacy encodings through Windows' own code-page converters (Qt for Windows is built without
// ICU). The encoding names are those the charset detector gives, plus "CP<number>".
#include "core/text/legacycodec.h"

#include <windows.h>

namespace zembrit
{

namespace
{

struct CodePageName {
    const char *name;
    UINT codePage;
};

// Stateful encodings (ISO-2022-*, HZ) are left out: the converters cannot report errors in them.
constexpr CodePageName codePageNames[] = {
    {"GB18030", 54936},
    {"GBK", 936},
    {"GB2312", 936},
    {"BIG5", 950},
    {"SHIFT_JIS", 932},
    {"EUC-JP", 20932},
    {"EUC-KR", 949},
    {"UHC", 949},
    {"TIS-620", 874},
    {"WINDOWS-874", 874},
    {"WINDOWS-1250", 1250},
    {"WINDOWS-1251", 1251},
    {"WINDOWS-1252", 1252},
    {"WINDOWS-1253", 1253},
    {"WINDOWS-1254", 1254},
    {"WINDOWS-1255", 1255},
    {"WINDOWS-1256", 1256},
    {"WINDOWS-1257", 1257},
    {"WINDOWS-1258", 1258},
    {"ISO-8859-1", 28591},
    {"ISO-8859-2", 28592},
    {"ISO-8859-3", 28593},
    {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595},
    {"ISO-8859-6", 28596},
    {"ISO-8859-7", 28597},
    {"ISO-8859-8", 28598},
    {"ISO-8859-9", 28599},
    {"ISO-8859-13", 28603},
    {"ISO-8859-15", 28605},
    {"KOI8-R", 20866},
    {"KOI8-U", 21866},
    {"IBM437", 437},
    {"IBM850", 850},
    {"IBM852", 852},
    {"IBM855", 855},
    {"IBM866", 866},
    {"MAC-CYRILLIC", 10007},
    {"MAC-CENTRALEUROPE", 10029},
    {"MACINTOSH", 10000},
};

// The code page of an encoding name, or 0 when the system has none for it.
UINT codePageOf(const QByteArray &name)
{
    const QByteArray upper = name.toUpper();
    for (const CodePageName &entry : codePageNames)
        if (upper == entry.name)
            return entry.codePage;
    if (upper.startsWith("CP")) {
        bool ok = false;
        const uint number = upper.mid(2).toUInt(&ok);
        if (ok && number != CP_UTF8 && number != CP_UTF7)
            return number;
    }
    return 0;
}

// The longest a character is in any of these code pages (GB18030's four bytes).
constexpr qsizetype maxCharacterBytes = 4;

class CodePageConverter : public LegacyConverter
{
public:
    explicit CodePageConverter(UINT codePage) : m_codePage(codePage) {}

    bool decode(const char *data, qsizetype size, QString &out) override
    {
        m_pending.append(data, size);
        out.clear();
        if (m_pending.isEmpty())
            return true;
        // The converter knows nothing of a character cut off at the end of a block: it is held
        // back (at most three bytes) until the next block completes it.
        for (qsizetype cut = 0; cut < maxCharacterBytes && cut < m_pending.size(); ++cut) {
            const qsizetype length = m_pending.size() - cut;
            if (convert(m_pending.constData(), length, out)) {
                m_pending.remove(0, length);
                return true;
            }
            if (GetLastError() != ERROR_NO_UNICODE_TRANSLATION)
                return false;
        }
        return false;
    }

    bool encode(QStringView text, QByteArray &out) override
    {
        out.clear();
        if (text.isEmpty())
            return true;
        if (!text.toString().isValidUtf16())
            return false;
        // No "best fit" stand-ins (é for e): a character the code page lacks is an error.
        // GB18030 holds every character and reports errors itself; it takes no such flag.
        const bool gb18030 = m_codePage == 54936;
        const DWORD flags = gb18030 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
        BOOL usedDefault = FALSE;
        BOOL *usedDefaultOut = gb18030 ? nullptr : &usedDefault;
        const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
        const int wideLength = int(text.size());
        const int needed = WideCharToMultiByte(m_codePage, flags, wide, wideLength, nullptr, 0,
                                               nullptr, usedDefaultOut);
        if (needed <= 0 || usedDefault)
            return false;
        out.resize(needed);
        const int made = WideCharToMultiByte(m_codePage, flags, wide, wideLength, out.data(),
                                             needed, nullptr, usedDefaultOut);
        if (made != needed || usedDefault) {
            out.clear();
            return false;
        }
        return true;
    }

private:
    bool convert(const char *data, qsizetype size, QString &out)
    {
        const int needed =
            MultiByteToWideChar(m_codePage, MB_ERR_INVALID_CHARS, data, int(size), nullptr, 0);
        if (needed <= 0)
            return false;
        out.resize(needed);
        return MultiByteToWideChar(m_codePage, MB_ERR_INVALID_CHARS, data, int(size),
                                   reinterpret_cast<wchar_t *>(out.data()), needed) == needed;
    }

    UINT m_codePage;
    QByteArray m_pending;
};

} // namespace

std::unique_ptr<LegacyConverter> LegacyConverter::create(const QByteArray &name)
{
    const UINT codePage = codePageOf(name);
    if (codePage == 0 || !IsValidCodePage(codePage))
        return nullptr;
    return std::make_unique<CodePageConverter>(codePage);
}

QByteArray preferredLegacyEncoding()
{
    // The system's own code page. On Simplified-Chinese Windows that is 936 (GBK), whose files
    // GB18030 (54936) reads the same while also holding the characters GBK lacks, as on Linux;
    // where the system has no GB18030 converter (wine), GBK itself. Where the code page is
    // UTF-8 (a newer Windows option), GB18030 stands in.
    const UINT codePage = GetACP();
    const bool haveGb18030 = IsValidCodePage(54936);
    if (haveGb18030 && (codePage == 936 || codePage == CP_UTF8 || codePage == CP_UTF7))
        return QByteArrayLiteral("GB18030");
    if (codePage == CP_UTF8 || codePage == CP_UTF7)
        return QByteArrayLiteral("CP936");
    return "CP" + QByteArray::number(codePage);
}

} // namespace zembrit
