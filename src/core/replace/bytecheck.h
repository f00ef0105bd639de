#pragma once
// What a run must know of a file's bytes before it may rewrite them.

namespace zembrit {

enum class ByteCheck {
    Utf8,    // valid UTF-8 without NUL bytes
    HasNul,  // a NUL byte: a binary file
    NotUtf8, // no NUL, but not valid UTF-8
};

// Checks [from, end). A sequence cut off at end counts as invalid.
ByteCheck checkBytes(const char *from, const char *end);

} // namespace zembrit
