#pragma once
// GB18030's ASCII and two-byte characters through tables, built once from the system's own
// converter: the files of the program's users are mostly these, and the converter costs far
// more per byte. A pair goes into the tables only when the converter reads it as one character
// and writes that character back as the same pair, so the tables round-trip exactly as the
// converter does; anything else (four-byte sequences, a pair that does not come back) is left to
// the converter by the caller.
#include <QByteArray>

namespace zembrit
{

namespace gbtable
{

// Whether the tables could be built (the system knows GB18030 and its two-byte characters).
bool available();

// Decodes whole characters from data into UTF-8 appended to text, stopping before the first
// byte the tables cannot read (a four-byte sequence, a pair that does not round-trip, an
// invalid byte, NUL) or a lead byte cut off at the end. Returns the bytes read.
qsizetype decode(const char *data, qsizetype size, QByteArray &text);

// Encodes whole UTF-8 characters into GB18030 bytes appended to bytes, stopping before the
// first character the tables do not hold. Returns the UTF-8 bytes read.
qsizetype encode(const char *text, qsizetype size, QByteArray &bytes);

} // namespace gbtable

} // namespace zembrit
