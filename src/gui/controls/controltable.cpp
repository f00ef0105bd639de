#include "gui/controls/controltable.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

#include <cstring>

namespace zembrit
{

void setCaption(QAbstractButton *control, const QString &caption)
{
    control->setText(caption);
}

void setCaption(QLabel *control, const QString &caption)
{
    control->setText(caption);
}

void setCaption(QGroupBox *control, const QString &caption)
{
    control->setTitle(caption);
}

void setCaption(QWidget *control, const QString &caption)
{
    Q_ASSERT_X(caption.isEmpty(), "setCaption", "this kind of control shows no caption");
    Q_UNUSED(control);
    Q_UNUSED(caption);
}

QList<QWidget *> buildControls(QWidget *window, std::span<const ControlRow> rows)
{
    QList<QWidget *> built;
    built.reserve(rows.size());
    const auto named = [&](const char *name) -> QWidget * {
        for (qsizetype i = 0; i < built.size(); ++i) {
            if (std::strcmp(rows[i].m_name, name) == 0)
                return built[i];
        }
        qFatal("control table: no control %s above its children", name);
    };

    for (const ControlRow &row : rows) {
        QWidget *control = row.m_create(row.m_parent ? named(row.m_parent) : window);
        control->setObjectName(QString::fromLatin1(row.m_name));
        placeInTwips(control, row.m_rect);
        if (row.m_focus == Focus::None) {
            control->setFocusPolicy(Qt::NoFocus);
        } else if (control->focusPolicy() == Qt::NoFocus) {
            // A kind that takes the focus keeps its own policy (a combo box also takes it
            // from the wheel); one that does not, such as a picture, takes it from Tab and
            // a click.
            control->setFocusPolicy(Qt::StrongFocus);
        }
        built.push_back(control);
    }
    return built;
}

} // namespace zembrit
