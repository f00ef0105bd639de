#pragma once
// The names of the encodings the run reads and writes, as the charset detector gives them and the
// system's converters take them: written once, here.
namespace zembrit::encodings
{

inline constexpr char utf16le[] = "UTF-16LE";
inline constexpr char utf16be[] = "UTF-16BE";

// Chinese: GB18030 holds every character; GBK (Windows' code page 936) is its two-byte part
// with € at 80. HZ brackets GB2312 in 7-bit text.
inline constexpr char gb18030[] = "GB18030";
inline constexpr char gbk[] = "GBK";
inline constexpr char cp936[] = "CP936";
inline constexpr char gb2312[] = "GB2312";
inline constexpr char hz[] = "HZ-GB-2312";
inline constexpr char big5[] = "BIG5";
inline constexpr char cp950[] = "CP950";
inline constexpr char big5Hkscs[] = "BIG5-HKSCS";
inline constexpr char eucTw[] = "EUC-TW";

// Japanese: JIS X 0208 in three forms, with the vendors' rows (NEC, IBM) and JIS X 0213 beside.
inline constexpr char shiftJis[] = "SHIFT_JIS";
inline constexpr char cp932[] = "CP932";
inline constexpr char shiftJisx0213[] = "SHIFT_JISX0213";
inline constexpr char eucJp[] = "EUC-JP";
inline constexpr char eucJisx0213[] = "EUC-JISX0213";
inline constexpr char iso2022Jp[] = "ISO-2022-JP";

// Korean: EUC-KR (KS X 1001) inside Windows' code page 949; Johab apart.
inline constexpr char eucKr[] = "EUC-KR";
inline constexpr char cp949[] = "CP949";
inline constexpr char uhc[] = "UHC"; // the detector's name for code page 949
inline constexpr char johab[] = "JOHAB";
inline constexpr char iso2022Kr[] = "ISO-2022-KR";
inline constexpr char iso2022Cn[] = "ISO-2022-CN";

// Thai: TIS-620 inside Windows' code page 874.
inline constexpr char tis620[] = "TIS-620";
inline constexpr char windows874[] = "WINDOWS-874";

// The one-byte code pages that share a script and most of their bytes, so that a text in one
// also reads, all but a few characters, in the others: a detector that names one of them may
// have seen another. Each encoding is in one group at most.
inline constexpr const char *oneByteSiblings[][6] = {
    {"ISO-8859-1", "WINDOWS-1252", "ISO-8859-15", "ISO-8859-9", "WINDOWS-1254"},
    {"ISO-8859-2", "WINDOWS-1250", "ISO-8859-16"},
    {"ISO-8859-13", "WINDOWS-1257", "ISO-8859-4", "ISO-8859-10"},
    {"WINDOWS-1251", "MAC-CYRILLIC"},
    {"KOI8-R", "KOI8-U"},
    {"ISO-8859-7", "WINDOWS-1253"},
    {"ISO-8859-8", "WINDOWS-1255"},
    {"ISO-8859-6", "WINDOWS-1256"},
    {"TIS-620", "WINDOWS-874", "ISO-8859-11"},
    {"MAC-CENTRALEUROPE", "MACINTOSH"},
    {"IBM852", "IBM850", "IBM437"},
};

// The Latin code pages of Windows and ISO: a short text in one of them is named any other by a
// detector, which has too few accents to tell (the Mac and DOS ones are known by theirs, read
// as signs or controls here).
inline constexpr const char *latinCodePages[] = {
    "ISO-8859-1",   "WINDOWS-1252", "ISO-8859-15", "ISO-8859-9", "WINDOWS-1254",
    "ISO-8859-2",   "WINDOWS-1250", "ISO-8859-16", "ISO-8859-3", "ISO-8859-13",
    "WINDOWS-1257", "ISO-8859-4",   "ISO-8859-10",
};

// The Latin code pages of the Mac and DOS: a text that reads as a language in one Latin code page
// may be in any of these too, where it also reads as one.
inline constexpr const char *latinMacAndDos[] = {
    "MACINTOSH", "MAC-CENTRALEUROPE", "IBM850", "IBM852", "IBM437",
};

// Code pages a detector names for text in others: the Mac and DOS ones, rare in files today,
// which it names for Windows and ISO text of the same region, and the Windows code pages of
// Central Europe and the Baltic, whose letters it takes for each other's. A file named the
// first of a row may be in any of the others (the Mac and DOS rows never the other way round:
// that would refuse every accent).
inline constexpr const char *likelyMisnamed[][8] = {
    {"MAC-CENTRALEUROPE", "WINDOWS-1252", "ISO-8859-1", "WINDOWS-1250", "ISO-8859-2",
     "WINDOWS-1257", "WINDOWS-1255"},
    {"MACINTOSH", "WINDOWS-1252", "ISO-8859-1", "WINDOWS-1250"},
    {"IBM852", "WINDOWS-1250", "ISO-8859-2", "WINDOWS-1252", "WINDOWS-1257", "ISO-8859-13"},
    {"IBM850", "WINDOWS-1252", "ISO-8859-1"},
    {"IBM866", "WINDOWS-1251", "KOI8-R"},
    {"WINDOWS-1250", "WINDOWS-1257"},
    {"WINDOWS-1257", "WINDOWS-1250"},
    {"MAC-CYRILLIC", "WINDOWS-1251", "KOI8-R"},
    // Turkish, whose ğ, ı, ş and İ ISO-8859-3 also has (elsewhere): a detector names it for
    // Windows-1254 and ISO-8859-9 text that shows none of the letters they place apart.
    {"ISO-8859-3", "ISO-8859-9", "WINDOWS-1254"},
};

// The multi-byte encodings a find text beyond ASCII is asked of, whatever the detector named:
// Chinese, Chinese traditional, Japanese and Korean, with the forms Windows writes them in.
inline constexpr const char *eastAsianReadings[] = {
    "GB18030", "BIG5",   "CP950",  "BIG5-HKSCS", "SHIFT_JIS",
    "CP932",   "EUC-JP", "EUC-KR", "UHC",        "JOHAB",
};
// One-byte code pages that no row above names, asked all the same.
inline constexpr const char *otherOneByteReadings[] = {"ISO-8859-5", "WINDOWS-1258"};

} // namespace zembrit::encodings
