#pragma once
// Finding a window's controls by the names the layout gives them.
#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace testcontrols
{

// The child of that objectName and type; a missing control ends the test run at once, since
// every later check would only repeat the same failure.
template <typename T> T *control(const QWidget *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

} // namespace testcontrols
