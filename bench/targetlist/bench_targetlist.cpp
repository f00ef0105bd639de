// How the target list operations scale: 50,000 names, timed through the main window and in
// the core alone, against the time the file list takes to list the same directory.
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/targetlist/bench_targetlist [names] [runs]
#include "core/filter/filterlist.h"
#include "core/platform/directory.h"
#include "core/targets/targetlist.h"
#include "gui/controls/filelistbox.h"
#include "gui/controls/messagebox.h"
#include "gui/mainwindow/frmreplace.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelection>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zembrit;

namespace
{
// Takes a copy because it sorts. The values must not be empty, so timeIt needs at least one run.
// An even number gives the mean of the middle two: 4, 1, 3, 2 gives 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Median milliseconds of `runs` timed calls of `work`, each after an untimed `prepare`.
double timeIt(int runs, const std::function<void()> &prepare, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(ms);
}

// Selects rows 0, 2, 4 and so on, 3 of 5 rows. The rows are gathered first and applied in one
// call, which replaces the old selection and avoids a change signal for each row.
void selectEverySecond(QListWidget *list)
{
    QItemSelection selection;
    for (int i = 0; i < list->count(); i += 2)
        selection.select(list->model()->index(i, 0), list->model()->index(i, 0));
    list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 50000;
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 7;
    // Any message ends the program with status 1, so no printed time can include one.
    setMessageHandler([](const ShownMessage &message) {
        std::fprintf(stderr, "%s\n", qPrintable(message.text));
        std::exit(1);
    });

    // Half the names end in .txt, which the default filter list lets in; half in .dat.
    QTemporaryDir dir;
    // Six digits with leading zeros: file000000.txt, file000001.dat and so on. The files stay
    // empty, since only their names matter here.
    for (int i = 0; i < count; ++i) {
        QFile file(dir.filePath(QStringLiteral("file%1.%2")
                                    .arg(i, 6, 10, QLatin1Char('0'))
                                    .arg(i % 2 ? QStringLiteral("dat") : QStringLiteral("txt"))));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot make %s", qPrintable(file.fileName()));
    }
    // The filter rows depend on this file. A changed list lets in another share of the names, so
    // their times and counts would not compare with those of the default list; the run goes on
    // after the note.
    const QString filterPath = filterFilePath(QCoreApplication::applicationDirPath());
    if (QFile::exists(filterPath) && readFilterFile(filterPath).lines != defaultFilterLines())
        std::printf("note: %s is not the default list\n", qPrintable(filterPath));

    // Baselines: listing the directory, and the file list control showing it.
    const double listMs = timeIt(
        runs, [] {}, [&] { listFiles(dir.path()); });
    FileListBox box;
    // Each run first moves the box to the root directory, so the timed call really changes the
    // path.
    const double boxMs = timeIt(
        runs, [&] { box.setPath(QDir::rootPath()); }, [&] { box.setPath(dir.path()); });

    // Comes before the window is made. The count check below stops the program if File1 does not
    // show this directory.
    QDir::setCurrent(dir.path());
    frmReplace window;
    auto *File1 = window.findChild<FileListBox *>(QStringLiteral("File1"));
    auto *List1 = window.findChild<QListWidget *>(QStringLiteral("List1"));
    auto *Check2 = window.findChild<QCheckBox *>(QStringLiteral("Check2"));
    // The search for the button is repeated at each click, so it is part of the timed work.
    const auto button = [&](const char *name) {
        return window.findChild<QPushButton *>(QString::fromLatin1(name));
    };
    if (File1->count() != count)
        qFatal("the file list shows %d names, not %d", int(File1->count()), count);

    const auto addAll = [&] { button("Command3")->click(); };
    const auto emptyTargets = [&] { button("Command4")->click(); };
    // Switches Check2 off first and leaves it off, so a row that needs it on must set it again
    // after this.
    const auto fullTargets = [&] {
        Check2->setChecked(false);
        addAll();
    };

    struct Row {
        const char *what;
        double ms;
        int listed;
    };
    // The rows build on each other: each starts with the check box, selection and targets the one
    // before it left, unless it sets them. Braced values are evaluated from left to right, so the
    // count in a row is read after its last timed run.
    std::vector<Row> rows;
    Check2->setChecked(false);
    rows.push_back(
        {"add all, filter off", timeIt(runs, emptyTargets, addAll), int(List1->count())});
    Check2->setChecked(true);
    rows.push_back({"add all, filter on", timeIt(runs, emptyTargets, addAll), int(List1->count())});
    Check2->setChecked(false);
    rows.push_back({"add selected (every second), filter off",
                    timeIt(
                        runs,
                        [&] {
                            emptyTargets();
                            selectEverySecond(File1);
                        },
                        [&] { button("Command1")->click(); }),
                    int(List1->count())});
    // There is no preparation here, as the row needs the selection and the targets left by the row
    // above. The two must stay together and in this order.
    rows.push_back({"add selected (every second) again, all listed",
                    timeIt(
                        runs, [] {}, [&] { button("Command1")->click(); }),
                    int(List1->count())});
    File1->clearSelection();
    rows.push_back({"remove selected (every second)",
                    timeIt(
                        runs,
                        [&] {
                            fullTargets();
                            selectEverySecond(List1);
                        },
                        [&] { button("Command2")->click(); }),
                    int(List1->count())});
    // The two helpers swap roles: filling is the untimed preparation and emptying is what is
    // timed.
    rows.push_back({"clear", timeIt(runs, fullTargets, emptyTargets), int(List1->count())});

    // The core alone, on plain lists.
    const QStringList names = File1->names();
    // One flag per name at the same index, so both lists must keep the same length. Of 50,000
    // names 25,000 are selected.
    NameList everySecond{names, QList<bool>(names.size(), false)};
    for (qsizetype i = 0; i < everySecond.selected.size(); i += 2)
        everySecond.selected[i] = true;
    // Lets every name in without consulting a filter, so the rows using it time the list work
    // alone.
    const FilterCallback passAll = [](const QString &) -> std::optional<quint8> { return 1; };
    std::vector<Row> core;
    core.push_back({"core add all, filter off",
                    timeIt(
                        runs, [] {}, [&] { targets::addAll(names, {}, passAll); }),
                    0});
    core.push_back({"core add all, filter on",
                    timeIt(
                        runs, [] {},
                        [&] {
                            // Built inside the timed part, so each run also pays for setting up
                            // the session and does not profit from an earlier one.
                            FilterSession filter(true, filterPath);
                            targets::addAll(names, {}, [&filter](const QString &name) {
                                return filter.test(name);
                            });
                        }),
                    0});
    // The same list serves as both arguments, so the names to add are already present on the other
    // side.
    core.push_back(
        {"core add selected (every second) onto every second",
         timeIt(
             runs, [] {}, [&] { targets::addSelected(everySecond, everySecond, passAll); }),
         0});
    core.push_back({"core remove selected (every second)",
                    timeIt(
                        runs, [] {}, [&] { targets::removeSelected(everySecond); }),
                    0});

    // The factor is the time divided by that of the file list control: 30 ms against 20 ms prints
    // 1.50. Core rows leave out the number listed, for which they hold only a filler 0.
    std::printf("%d names, median of %d runs\n", count, runs);
    std::printf("  %-50s %9.2f ms\n", "listFiles (baseline)", listMs);
    std::printf("  %-50s %9.2f ms  = 1.00\n", "file list setPath (baseline)", boxMs);
    for (const Row &row : rows)
        std::printf("  %-50s %9.2f ms  = %.2f x file list  (%d listed after)\n", row.what, row.ms,
                    row.ms / boxMs, row.listed);
    for (const Row &row : core)
        std::printf("  %-50s %9.2f ms  = %.2f x file list\n", row.what, row.ms, row.ms / boxMs);
    return 0;
}
