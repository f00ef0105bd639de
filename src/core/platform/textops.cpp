/*
 * Stateless helpers for trimming, cutting, number formatting and printing names. Positions are
 * 1-based, so the result of lastDot can go straight into restFrom: "a.txt" gives 2, and from there
 * the rest is ".txt", dot included.
 */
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
    // lastIndexOf gives -1 when there is no dot, which the added one turns into 0.
    return text.lastIndexOf(u'.') + 1;
}

QString restFrom(const QString &text, qsizetype position)
{
    // A position of 0 or less counts as 1, so the whole text comes back.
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

QString printableName(const QString &path)
{
    QString text;
    text.reserve(path.size());
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
#ifndef Q_OS_WIN
        // Doubled so that a name holding a real backslash and an "n" prints differently from one
        // holding a line end.
        if (u == u'\\') {
            text += QStringLiteral("\\\\");
            continue;
        }
#endif
        if (!control) {
            text += c;
            continue;
        }
        switch (u) {
        case u'\a':
            text += QStringLiteral("\\a");
            break;
        case u'\b':
            text += QStringLiteral("\\b");
            break;
        case u'\t':
            text += QStringLiteral("\\t");
            break;
        case u'\n':
            text += QStringLiteral("\\n");
            break;
        case u'\v':
            text += QStringLiteral("\\v");
            break;
        case u'\f':
            text += QStringLiteral("\\f");
            break;
        case u'\r':
            text += QStringLiteral("\\r");
            break;
        // ESC becomes "\033", and U+0085, the bytes C2 85, becomes "\302\205". Padding to three
        // digits keeps a digit that follows in the name from reading as part of the escape.
        default:
            // Each byte of its UTF-8 form, in octal.
            for (const char byte : QString(c).toUtf8())
                text += u'\\' + QString::number(uchar(byte), 8).rightJustified(3, u'0');
        }
    }
    return text;
}

} // namespace zembrit
