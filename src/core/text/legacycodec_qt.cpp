// Legacy encodings through Qt's converters, which Qt builds on ICU here; those it lacks through
// the C library's.
#include "core/text/encodingnames.h"
#include "core/text/legacycodec.h"
#include "core/text/legacycodec_iconv.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace zembrit
{

namespace
{

// Pairs one decoder and one encoder for the same name; each carries its own state from call to
// call, so an object serves a single pass.
class QtConverter : public LegacyConverter
{
public:
    explicit QtConverter(const QByteArray &name)
        : m_decoder(name.constData()), m_encoder(name.constData())
    {
    }
    // Both directions must open: a name Qt can only read or only write counts as lacking, and
    // create() turns to iconv.
    bool isValid() const { return m_decoder.isValid() && m_encoder.isValid(); }

    bool decode(const char *data, qsizetype size, QString &out) override
    {
        // The decoder's result is lazy: the assignment to out runs the conversion, so hasError()
        // has to be asked after it.
        out = m_decoder.decode(QByteArrayView(data, size));
        return !m_decoder.hasError();
    }

    bool encode(QStringView text, QByteArray &out) override
    {
        out = m_encoder.encode(text);
        return !m_encoder.hasError();
    }

private:
    QStringDecoder m_decoder;
    QStringEncoder m_encoder;
};

} // namespace

std::unique_ptr<LegacyConverter> LegacyConverter::create(const QByteArray &name)
{
    auto converter = std::make_unique<QtConverter>(name);
    // Null comes back only when iconv cannot open the name either.
    if (!converter->isValid())
        return createIconvConverter(name);
    return converter;
}

QByteArray preferredLegacyEncoding()
{
    return QByteArray(encodings::gb18030);
}

} // namespace zembrit
