#pragma once
// The system's converters for the legacy encodings (GB18030, Windows-1252, Big5, Shift-JIS, ...):
// one half per system, chosen by the build (ICU through Qt here).
#include <QByteArray>
#include <QString>

#include <memory>

namespace zembrit
{

class LegacyConverter
{
public:
    virtual ~LegacyConverter() = default;
    // Decodes the next bytes, keeping a character cut off at the end for the next call.
    // False when the bytes are not valid in the encoding.
    virtual bool decode(const char *data, qsizetype size, QString &out) = 0;
    // False when the text cannot be written in the encoding.
    virtual bool encode(QStringView text, QByteArray &out) = 0;

    // Null when the system knows no such encoding. Each converter keeps the state of one pass.
    static std::unique_ptr<LegacyConverter> create(const QByteArray &name);
};

// The encoding tried first for a file that is not UTF-8: what the program's users' systems write
// (GB18030, the code page of Simplified-Chinese Windows).
QByteArray preferredLegacyEncoding();

} // namespace zembrit
