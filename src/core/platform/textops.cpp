#include "core/platform/textops.h"

namespace zembrit
{

QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

bool holdsLineEnd(QStringView text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

QString upperCase(const QString &text)
{
    return text.toUpper();
}

qsizetype lastDot(const QString &text)
{
    return text.lastIndexOf(u'.') + 1;
}

QString restFrom(const QString &text, qsizetype position)
{
    if (position < 1)
        position = 1;
    if (position > text.size())
        return QString();
    return text.mid(position - 1);
}

QString numberText(qint64 value)
{
    return QString::number(value);
}

QString signedNumberText(qint64 value)
{
    return value < 0 ? QString::number(value) : u' ' + QString::number(value);
}

} // namespace zembrit
