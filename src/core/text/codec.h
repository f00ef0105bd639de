#pragma once
// A file's bytes as UTF-8 text and back, block by block, for the encodings other than UTF-8:
// UTF-16 with its mark, and the legacy encodings. Decoding checks the round trip as it goes:
// encoding the text again must give back the very bytes read, or the file is not rewritten.
#include "core/report/outcome.h"
#include "core/text/legacycodec.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

#include <memory>
#include <optional>

namespace zembrit
{

class TextCodec
{
public:
    enum class Utf16 { LittleEndian, BigEndian };
    explicit TextCodec(Utf16 order);
    // Check isValid(): the system may not know the encoding.
    explicit TextCodec(const QByteArray &legacyName);

    bool isValid() const;
    const QByteArray &name() const { return m_name; }

    // Starts a new pass over the file.
    void restart();

    // Decodes the next block (after any mark) into UTF-8, appended to text. Problem::None, or why
    // the file cannot be read and written back in this encoding.
    FileOutcome::Problem decode(const char *data, qsizetype size, bool atEnd, QByteArray &text);

    // Whether the encoding can hold the UTF-8 text and give it back the same.
    bool canHold(const QByteArray &text) const;

    // Encodes whole characters of UTF-8 text; false when the encoding cannot hold them.
    bool encode(const char *text, qsizetype size, QByteArray &bytes);

private:
    FileOutcome::Problem checkDecoded(const QString &decoded);
    FileOutcome::Problem decodePiece(const char *data, qsizetype size, bool atEnd,
                                     QByteArray &text);
    FileOutcome::Problem decodeByTable(const char *data, qsizetype size, bool atEnd,
                                       QByteArray &text);
    bool createConverters();

    QByteArray m_name;
    std::optional<Utf16> m_utf16;
    std::optional<QStringDecoder> m_decoder; // UTF-16
    std::optional<QStringEncoder> m_encoder;
    std::unique_ptr<LegacyConverter> m_legacyIn;   // reads a pass
    std::unique_ptr<LegacyConverter> m_legacyBack; // the round-trip check of that pass
    std::unique_ptr<LegacyConverter> m_legacyOut;  // writes the new content
    bool encodeLegacy(LegacyConverter &converter, bool &started, QStringView text,
                      QByteArray &bytes);

    // GB18030 read and written through its tables (gbtable.h) until a pass meets what they do
    // not hold: from there on that pass goes through the converters, created then.
    bool m_byTable = false;
    bool m_tablePass = false;
    char m_lead = 0; // a lead byte cut off at the end of the last block, tables' pass
    bool m_hasLead = false;
    bool m_known = false; // whether the system knows the legacy encoding

    QByteArray m_unconfirmed;   // bytes read that the round trip has not given back yet
    bool m_backStarted = false; // whether m_legacyBack has given any bytes this pass
    bool m_outStarted = false;
    bool m_highSurrogateLast = false;
    QString m_held; // a high surrogate whose partner comes with the next block
};

} // namespace zembrit
