// Legacy encodings through the C library's iconv, for those Qt's converters do not have. The
// round-trip check of TextCodec holds for them as for the others.
#include "core/text/legacycodec_iconv.h"

#include <cerrno>
#include <iconv.h>

namespace zembrit
{

namespace
{

class IconvConverter : public LegacyConverter
{
public:
    IconvConverter(const QByteArray &name)
        : m_in(iconv_open("UTF-8", name.constData())), m_out(iconv_open(name.constData(), "UTF-8"))
    {
    }
    ~IconvConverter() override
    {
        for (iconv_t cd : {m_in, m_out}) {
            if (cd != invalid())
                iconv_close(cd);
        }
    }
    IconvConverter(const IconvConverter &) = delete;
    IconvConverter &operator=(const IconvConverter &) = delete;

    bool isValid() const { return m_in != invalid() && m_out != invalid(); }

    bool decode(const char *data, qsizetype size, QString &out) override
    {
        m_pending.append(data, size);
        QByteArray text;
        // A character cut off at the end (EINVAL) waits for the next bytes.
        const qsizetype used = convert(m_in, m_pending, text, true);
        if (used < 0)
            return false;
        m_pending.remove(0, used);
        out = QString::fromUtf8(text);
        return true;
    }

    bool encode(QStringView text, QByteArray &out) override
    {
        out.clear();
        const QByteArray utf8 = text.toUtf8();
        if (convert(m_out, utf8, out, false) != utf8.size())
            return false;
        // What the converter holds back (a kana waiting for a combining mark) comes out now.
        return flush(m_out, out);
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

    // Converts from into to; returns the bytes of from used (a cut-off character at the end is
    // left when cutAllowed), or -1 for bytes that are no character.
    static qsizetype convert(iconv_t cd, const QByteArray &from, QByteArray &to, bool cutAllowed)
    {
        char *in = const_cast<char *>(from.constData());
        size_t inLeft = size_t(from.size());
        while (inLeft > 0) {
            char buffer[4096];
            char *out = buffer;
            size_t outLeft = sizeof buffer;
            const size_t done = iconv(cd, &in, &inLeft, &out, &outLeft);
            to.append(buffer, qsizetype(out - buffer));
            if (done != size_t(-1))
                continue;
            if (errno == E2BIG)
                continue;
            if (errno == EINVAL && cutAllowed)
                break;
            return -1;
        }
        return from.size() - qsizetype(inLeft);
    }

    static bool flush(iconv_t cd, QByteArray &to)
    {
        char buffer[64];
        char *out = buffer;
        size_t outLeft = sizeof buffer;
        if (iconv(cd, nullptr, nullptr, &out, &outLeft) == size_t(-1))
            return false;
        to.append(buffer, qsizetype(out - buffer));
        return true;
    }

    iconv_t m_in;
    iconv_t m_out;
    QByteArray m_pending;
};

} // namespace

std::unique_ptr<LegacyConverter> createIconvConverter(const QByteArray &name)
{
    auto converter = std::make_unique<IconvConverter>(name);
    if (!converter->isValid())
        return nullptr;
    return converter;
}

} // namespace zembrit
