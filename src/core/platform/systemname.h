#pragma once
// File names as the system spells them. A POSIX name is any bytes but '/' and NUL, not always
// UTF-8: each byte that is not part of valid UTF-8 is carried as one lone surrogate,
// U+DC80..U+DCFF, so that every name read comes back as its very bytes and two names never
// become one. Valid UTF-8 never gives a lone surrogate, so the two cannot be confused.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace zembrit
{

// A name or path read from the system, as text.
QString nameFromSystem(QByteArrayView bytes);

// The system's bytes of a name or path that nameFromSystem gave (or of any valid text); empty
// for a text no name read can have (a NUL, or a lone surrogate other than a carried byte).
QByteArray nameToSystem(QStringView name);

// The name as a person reads it: each lone surrogate (a byte carried above, or an unpaired
// half in a Windows name) shown as U+FFFD. For display only: it may be another file's name.
QString shownName(const QString &name);

} // namespace zembrit
