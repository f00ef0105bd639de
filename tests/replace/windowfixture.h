#pragma once
// What the tests of a run through the main window share (tst_replacewindow,
// tst_replacewindowstop): the window over a scratch folder of three files, made the working
// directory, its messages caught with the caption they showed under, and a run started as a user
// starts it.
#include "common/controls.h"
#include "gui/controls/messagebox.h"
#include "gui/mainwindow/frmreplace.h"

#include "common/testfiles.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace windowfixture
{

using namespace zembrit;

inline const QString titleText = QStringLiteral("Zembrit Ver 1.0");

struct Seen {
    ShownMessage message;
    QString windowTitle; // the caption while the box was open
};

class WindowFixture
{
protected:
    // For the test's init() and cleanup().
    void openWindow();
    void closeWindow();

    template <typename T> T *child(const char *name)
    {
        return testcontrols::control<T>(m_window.get(), name);
    }
    void startRun(const QStringList &names, const QString &find, const QString &replacement);
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // A file's path as the window shows it: backslashes on Windows.
    QString shown(const QString &name) const { return testfiles::native(path(name)); }
    QString caption(const QString &name) const { return QStringLiteral("正在替换:") + shown(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<frmReplace> m_window;
    QList<Seen> m_seen;
    QString m_oldCurrent;
};

} // namespace windowfixture
