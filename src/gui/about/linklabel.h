#pragma once
// A label that acts as a link: blue, a pointing hand over it, underlined once the mouse
// has moved over it, and opened by the desktop on a press of the left button.
#include <QLabel>

namespace zembrit
{

class LinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit LinkLabel(QWidget *parent = nullptr);

    // What the desktop is asked to open: a web address or a "mailto:" link.
    void setTarget(const QString &target) { m_target = target; }
    QString target() const { return m_target; }

    bool isUnderlined() const { return font().underline(); }
    void setUnderlined(bool on);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_target;
};

} // namespace zembrit
