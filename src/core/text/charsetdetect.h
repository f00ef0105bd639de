#pragma once
// Names the encoding of bytes that are not UTF-8 (libuchardet, made for the job).
#include <QByteArray>

namespace zembrit
{

class CharsetDetector
{
public:
    CharsetDetector();
    ~CharsetDetector();
    CharsetDetector(const CharsetDetector &) = delete;
    CharsetDetector &operator=(const CharsetDetector &) = delete;

    void feed(const char *data, qsizetype size);
    // The encoding's name (e.g. "WINDOWS-1252", "BIG5", "SHIFT_JIS"), or empty when it cannot
    // tell or names one that is no legacy encoding.
    QByteArray finish();

private:
    void *m_handle;
};

} // namespace zembrit
