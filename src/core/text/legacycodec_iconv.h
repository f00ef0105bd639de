#pragma once
// The C library's converters (iconv), for the encodings Qt's own lack here: JIS X 0213's
// Shift_JIS and EUC forms, ISO-8859-16, Johab.
#include "core/text/legacycodec.h"

namespace zembrit
{

// Null when the C library knows no such encoding.
std::unique_ptr<LegacyConverter> createIconvConverter(const QByteArray &name);

} // namespace zembrit
