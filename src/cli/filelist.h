#pragma once
// A list of file names from another tool (find -print0, git ls-files -z, a file of names), for
// --files-from: one name a line, or each ended by a NUL. Names are bytes: one that is not UTF-8
// keeps its own bytes (systemname.h), so it reaches its file as any name given as an argument.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zembrit
{

// The names in the bytes of a list: lines (a CR before the line end is dropped on Windows
// only, where lists are written so), or NUL-ended names with nulSeparated. Empty names are
// passed over.
QStringList fileListNames(const QByteArray &list, bool nulSeparated);

// Reads the list from the file path ("-": standard input). False with the system's reason when
// it cannot be read.
bool readFileList(const QString &path, bool nulSeparated, QStringList &names, QString &reason);

} // namespace zembrit
