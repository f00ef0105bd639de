#pragma once
// What a run must know of a file's bytes before it may read them as UTF-8.
#include <QtGlobal>

namespace zembrit
{

// Tallies over a file read block by block.
struct ByteTally {
    bool hasNul = false;
    qint64 invalidBytes = 0;   // bytes that are not part of a valid UTF-8 sequence
    qint64 multibyteBytes = 0; // bytes of valid UTF-8 sequences of two bytes or more

    bool isUtf8() const { return !hasNul && invalidBytes == 0; }
    // Mostly valid UTF-8 with a few stray bytes of something else: reading it in any one
    // encoding would misread some of it.
    bool isMixed() const { return invalidBytes > 0 && multibyteBytes >= 4 * invalidBytes; }
};

// Adds [from, end) to the tally. A sequence cut off by end is left out and its length
// returned, so the caller can hand those bytes in again in front of the next block; with
// atEnd it counts as invalid instead.
qsizetype tallyBytes(const char *from, const char *end, bool atEnd, ByteTally &tally);

} // namespace zembrit
