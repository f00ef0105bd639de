// The run through the main window (offscreen), for run_bench.py:
//   bench_replace_window <dir> <find> <replacement>
// Times the click on the start button up to the final message, as a user waits for it.
#include "ui/mainwindow/frmreplace.h"
#include "ui/platform/messagebox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <cstdio>

#include <sys/resource.h>

using namespace zembrit;

// Returns 2 for a wrong number of arguments and 1 when the directory cannot be entered. Otherwise
// it returns 0 whatever the run reports, so the caller has to read the printed message.
int main(int argc, char *argv[])
{
    // Has to come before QApplication, which picks its platform while it is built. A platform
    // already set is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir::setCurrent(dir))
        return 1;
    frmReplace window;
    window.show();
    QApplication::processEvents();
    auto *list = window.findChild<QListWidget *>(QStringLiteral("List1"));
    list->clear();
    for (const QString &name : QDir(dir).entryList(QDir::Files, QDir::Name))
        list->addItem(name);
    window.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QString::fromLocal8Bit(argv[2]));
    window.findChild<QLineEdit *>(QStringLiteral("Text2"))->setText(QString::fromLocal8Bit(argv[3]));
    window.findChild<QCheckBox *>(QStringLiteral("Check1"))->setChecked(false);

    QElapsedTimer timer;
    double seconds = 0;
    QString text;
    // Keeps the time and text of the first message only. The timer is captured by reference, so
    // starting it later still counts.
    setMessageHandler([&](const ShownMessage &message) {
        if (text.isEmpty()) {
            seconds = double(timer.nsecsElapsed()) / 1e9;
            text = message.text;
        }
    });
    timer.start();
    // No event loop runs after the click, so the message has to come before click() returns;
    // without one the line shows 0.0000 seconds and no text.
    window.findChild<QPushButton *>(QStringLiteral("Command5"))->click();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.4f message=%s peak_kb=%ld\n", seconds, qPrintable(text),
                usage.ru_maxrss);
    return 0;
}
