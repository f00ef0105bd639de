#include "core/replace/charsetdetect.h"

#include <uchardet.h>

#include <algorithm>
#include <iterator>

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
    if (name == "UHC")
        return QByteArrayLiteral("CP949");
    return name;
}

bool isOtherEastAsianEncoding(const QByteArray &name)
{
    static const QByteArray names[] = {"BIG5", "CP949", "EUC-JP", "EUC-KR", "EUC-TW", "SHIFT_JIS"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

} // namespace zembrit
