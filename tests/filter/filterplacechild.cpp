// Stands in for the program in the filter file location test: it is copied into a folder of
// the test's choosing, so that its own folder is the program folder under test.
// Arguments: "where" prints the filter list file it uses; "read" prints its lines (making it
// when missing); "save <line>..." writes those lines as the filter dialog does on OK.
// A failure prints its "错误" text and exits with 1.
#include "core/filter/filterentries.h"
#include "core/filter/filterlist.h"
#include "texts/filtertexts.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace zembrit;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zembrit")); // as the program does
    QTextStream out(stdout);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString path = programFilterFile();
    std::optional<FilterFileError> error;
    if (args.value(0) == u"where") {
        out << path << '\n';
    } else if (args.value(0) == u"read") {
        const FilterFileLines file = readFilterFile(path);
        error = file.error;
        for (const QString &line : file.lines)
            out << line << '\n';
    } else if (args.value(0) == u"save") {
        FilterEntries entries;
        for (const QString &line : args.mid(1))
            entries.append(FilterEntry{entryText(line), flagCharacter(line) == u"1"});
        error = saveFilterEntries(path, entries);
    } else {
        return 2;
    }
    if (error) {
        out << filterFileErrorText(*error) << '\n';
        return 1;
    }
    return 0;
}
