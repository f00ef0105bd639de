#pragma once
// Small file helpers shared by the tests: whole files in and out, byte for byte.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

namespace testfiles {

// A path in the form the program shows: backslashes on Windows.
inline QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The six lines a missing filter list file is made with.
inline const QByteArray defaultFilterBytes =
    "0*.asp\r\n1*.txt\r\n1*.htm\r\n1*.html\r\n0*.jsp\r\n0*.cgi\r\n";

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The file's bytes, or "<unreadable>" when it cannot be opened.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

} // namespace testfiles
