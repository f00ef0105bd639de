#include "gui/about/linklabel.h"

#include "gui/about/abouttexts.h"
#include "gui/controls/messagebox.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace zembrit
{

LinkLabel::LinkLabel(QWidget *parent) : QLabel(parent)
{
    // Moves without a button held must reach the label too.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(pal);
}

void LinkLabel::setUnderlined(bool on)
{
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

void LinkLabel::mouseMoveEvent(QMouseEvent *event)
{
    setUnderlined(true);
    event->accept();
}

void LinkLabel::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Opens on the press itself, not on release or click, and only for the left button.
    if (event->button() != Qt::LeftButton)
        return;
    // The desktop reports a missing handler itself; false means it could not even be asked,
    // and without a word the press would look ignored.
    if (!QDesktopServices::openUrl(QUrl(m_target)))
        showError(window(), linkOpenErrorText(m_target));
}

} // namespace zembrit
