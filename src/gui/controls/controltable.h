#pragma once
// A window's controls as one table, a row per control: the member that holds it, its name,
// its parent, its caption, its place in twips and whether it takes the focus. Building the
// table creates each control as the type of its member, names it (objectName, the name tests
// find it by) and places it. The rows stand in tab order: Qt passes the focus on in the order
// the controls are made.
#include "gui/controls/twips.h"

#include <QList>
#include <QString>

#include <functional>
#include <span>

class QAbstractButton;
class QGroupBox;
class QLabel;
class QWidget;

namespace zembrit
{

// A tab stop, or a control that never takes the focus.
enum class Focus { Tab, None };

// The caption of a button or label, the title of a frame; other kinds have none.
void setCaption(QAbstractButton *control, const QString &caption);
void setCaption(QLabel *control, const QString &caption);
void setCaption(QGroupBox *control, const QString &caption);
void setCaption(QWidget *control, const QString &caption);

class ControlRow
{
public:
    // parent: the name of a control in an earlier row, or nullptr for the window itself.
    template <typename Control>
    ControlRow(Control *&member, const char *name, const char *parent, QStringView caption,
               const TwipsRect &rect, Focus focus)
        : m_create([&member, caption = caption.toString()](QWidget *parentWidget) -> QWidget * {
              member = new Control(parentWidget);
              setCaption(member, caption);
              return member;
          }),
          m_name(name), m_parent(parent), m_rect(rect), m_focus(focus)
    {
    }

private:
    friend QList<QWidget *> buildControls(QWidget *window, std::span<const ControlRow> rows);

    std::function<QWidget *(QWidget *parent)> m_create;
    const char *m_name;
    const char *m_parent;
    TwipsRect m_rect;
    Focus m_focus;
};

// Creates the controls of the rows in order, each under the window or under the control its
// row names as parent; returns them in the rows' order.
QList<QWidget *> buildControls(QWidget *window, std::span<const ControlRow> rows);

} // namespace zembrit
