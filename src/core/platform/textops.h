#pragma once
// Small text operations with the program's own rules (Qt's trimmed() removes too much).
#include <QString>

namespace zembrit
{

// Removes ordinary spaces (U+0020) at both ends, nothing else: tabs, line ends and the
// full-width space stay.
QString trimSpaces(const QString &text);

// Whether the text holds a line end (LF or CR). Files are read a line at a time and every line
// is written back with CR LF, so a find text holding one never matches and a replacement
// holding one would put other line ends into the file.
bool holdsLineEnd(QStringView text);

// Upper case as the filter compares names and entries.
QString upperCase(const QString &text);

// 1-based position of the last '.', 0 when there is none.
qsizetype lastDot(const QString &text);

// Everything from a 1-based position on; a position past the end gives an empty text.
QString restFrom(const QString &text, qsizetype position);

// A name or path as every line the program prints writes it: a control character in it (a line end,
// ESC) would split a line or reach the terminal as a command, so each is written as an escape, as
// `ls -b` does ("\n", "\t", "\033"), and so is a backslash on systems where it is no separator. The
// rest stays as it is (a stray byte goes out as the byte).
QString printableName(const QString &path);

// Decimal digits, no blank or sign for non-negative numbers.
QString numberText(qint64 value);

// Decimal with one leading blank in place of the sign of a non-negative number.
QString signedNumberText(qint64 value);

} // namespace zembrit
