#include "cli/commandline.h"
#include "gui/mainwindow/frmreplace.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[])
{
    // With arguments the program is a command-line tool and never opens a display.
    if (argc > 1)
        return zembrit::commandLineMain(argc, argv);
    QApplication app(argc, argv);
    // The configuration folder (where an installed copy keeps its filter list file) is named
    // after the program, whatever the file is called.
    QApplication::setApplicationName(QStringLiteral("zembrit"));
    // Ties the windows to the menu entry and its icon on desktops that look for it (Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral(ZEMBRIT_APP_ID));
    // Standard buttons of message and input boxes read "确定" and "取消". The Windows program
    // carries Qt's translation in its own folder; on Linux it is the system's Qt's.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    zembrit::frmReplace window;
    window.show();
    return app.exec();
}
