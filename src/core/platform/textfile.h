#pragma once
// Small text files (the filter list) read by lines and written with CR LF, in UTF-8.
// Target files of a run have their own, encoding-aware reader in replace/.
#include <QString>
#include <QStringList>

namespace zembrit
{

struct TextLines {
    enum class Refusal {
        None,
        TooLarge, // more bytes or lines than the reader was given room for
        NotText,  // a NUL byte, or bytes that are no UTF-8
    };
    QStringList lines;
    QString error; // empty on success; otherwise the system's reason
    Refusal refusal = Refusal::None;
    bool ok() const { return error.isEmpty() && refusal == Refusal::None; }
};

// Splits bytes into lines: a line ends at LF or CR LF, a lone CR stays in the line,
// a last line without a line end counts like the others.
QStringList splitLines(const QString &text);

// Reads a whole UTF-8 text file as lines (see splitLines), refused past maxBytes or maxLines
// (memory stays bounded by them whatever the file holds) and where it is not UTF-8 text.
TextLines readTextLines(const QString &path, qint64 maxBytes, qsizetype maxLines);

// Writes every line followed by CR LF, replacing the file atomically.
// Returns an empty text on success, otherwise the system's reason.
QString writeTextLines(const QString &path, const QStringList &lines);

} // namespace zembrit
