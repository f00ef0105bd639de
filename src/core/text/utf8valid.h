#pragma once
// Valid UTF-8 told sixteen bytes at a time, where the processor can look bytes up in a table
// (SSSE3): the check every file of a run gets, which byte by byte was a sixth of a run's work
// on text that mixes ASCII with Chinese words. Only the answer "valid, no NUL" comes from here;
// anything else is left to the byte-by-byte tally, which says what is wrong and where.
#include <QtGlobal>

#include <optional>

namespace zembrit::utf8
{

struct ValidBytes {
    qint64 multibyteBytes = 0; // bytes of sequences of two bytes or more
    qsizetype cut = 0;         // the bytes of a sequence cut off by the end, left out
};

// [from, end) as valid UTF-8 without NUL, a sequence cut off by end left out (unless atEnd,
// where it is invalid); nothing where the bytes are anything else, or the processor cannot
// look (then the caller's byte-by-byte check decides).
std::optional<ValidBytes> checkValid(const char *from, const char *end, bool atEnd);

// Whether checkValid can answer on this processor.
bool canCheckValid();

} // namespace zembrit::utf8
