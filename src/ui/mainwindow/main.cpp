/*
 * Starts the application, loads Qt's own Chinese texts if they are found, and runs the main window
 * until the event loop ends.
 */
#include "ui/mainwindow/frmreplace.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Standard buttons of message and input boxes read "确定" and "取消".
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    // Declared after the application and the translator, so it is destroyed before them.
    zembrit::frmReplace window;
    window.show();
    return app.exec();
}
