#include "core/text/charsetdetect.h"

#include "core/text/encodingnames.h"

#include <uchardet.h>

namespace zembrit
{

CharsetDetector::CharsetDetector() : m_handle(uchardet_new()) {}

CharsetDetector::~CharsetDetector()
{
    uchardet_delete(static_cast<uchardet_t>(m_handle));
}

void CharsetDetector::feed(const char *data, qsizetype size)
{
    uchardet_handle_data(static_cast<uchardet_t>(m_handle), data, size_t(size));
}

QByteArray CharsetDetector::finish()
{
    const auto handle = static_cast<uchardet_t>(m_handle);
    uchardet_data_end(handle);
    const QByteArray name = QByteArray(uchardet_get_charset(handle)).toUpper();
    // Plain ASCII and the Unicode forms are decided before the detector is asked.
    if (name.isEmpty() || name == "ASCII" || name.startsWith("UTF-"))
        return QByteArray();
    // Its name for Korean (Unified Hangul Code) is unknown to the system's converters, which
    // know the same encoding as Windows' code page 949.
    if (name == encodings::uhc)
        return QByteArray(encodings::cp949);
    return name;
}

} // namespace zembrit
