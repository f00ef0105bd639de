#include "gui/controls/windowplacement.h"

#include "gui/controls/twips.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace zembrit
{

namespace
{
// Watches one window for its first show, centres it then and goes away.
class FirstShowCentring : public QObject
{
public:
    explicit FirstShowCentring(QWidget *window) : QObject(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The show event comes before the window is mapped, so the move is not seen.
        if (event->type() == QEvent::Show) {
            auto *window = static_cast<QWidget *>(watched);
            window->removeEventFilter(this);
            centreOnScreen(window);
            deleteLater();
        }
        return false;
    }
};
} // namespace

void makeFixedToolWindow(QWidget *window, int widthTwips, int heightTwips)
{
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    window->setFixedSize(twipsSize(window, widthTwips, heightTwips));
    centreOnFirstShow(window);
}

void centreOnFirstShow(QWidget *window)
{
    window->installEventFilter(new FirstShowCentring(window));
}

void centreOnScreen(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

} // namespace zembrit
