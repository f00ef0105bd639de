#pragma once
// Small file helpers shared by the tests: whole files in and out, byte for byte.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

namespace testfiles
{

// A path in the form the program shows: backslashes on Windows.
inline QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The bytes of a literal, embedded NUL bytes included.
template <qsizetype N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// The six lines a missing filter list file is made with.
inline const QByteArray defaultFilterBytes =
    "0*.asp\r\n1*.txt\r\n1*.htm\r\n1*.html\r\n0*.jsp\r\n0*.cgi\r\n";

// Fails the test when the file cannot be written; false then, for a caller that must stop.
inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    [&] {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        QCOMPARE(file.write(bytes), bytes.size());
    }();
    return !QTest::currentTestFailed();
}

// The file's bytes, or "<unreadable>" when it cannot be opened.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Every entry of a folder by name, hidden ones too: a temporary file left behind shows here.
inline QStringList allEntries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The temporary files of a run in folder (".<name>.zembrit-<pid>-<run>-XXXXXX"), whatever their
// kind.
inline QStringList temporaryFiles(const QString &folder)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\..+\\.zembrit-[0-9]+-[0-9a-f]{16}-[A-Za-z0-9]{6}$"));
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(pattern);
}

} // namespace testfiles
