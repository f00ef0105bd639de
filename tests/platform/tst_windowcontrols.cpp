// What every window is built from: the control table, and centring on the first show.
#include "common/controls.h"
#include "gui/controls/controltable.h"
#include "gui/controls/windowplacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace zembrit;
using testcontrols::control;

namespace
{
// A window with one control of each kind the table treats apart.
class TableWindow : public QWidget
{
public:
    // The constructor fills the window entirely through the table, so the tests below check what
    // buildControls made of the rows and not hand-written set-up.
    TableWindow()
    {
        // Rows whose parent is nullptr become children of the window itself, and the tests
        // recognise that parent by this object name.
        setObjectName(QStringLiteral("TableWindow"));
        // clang-format off
        const ControlRow controls[] = {
            // member  name        parent    caption   left  top  width height  focus
            {Frame1,   "Frame1",   nullptr,  u"框",    {150,  0,   1500, 1500}, Focus::None},
            {Picture1, "Picture1", "Frame1", {},       {15,   30,  300,  150},  Focus::Tab},
            {Check1,   "Check1",   "Frame1", u"勾选",  {15,   300, 900,  225},  Focus::Tab},
            {Command1, "Command1", nullptr,  u"按钮",  {1800, 0,   855,  375},  Focus::None},
            {Combo1,   "Combo1",   nullptr,  {},       {1800, 450, 855,  300},  Focus::Tab},
            {Label1,   "Label1",   nullptr,  u"标签",  {1800, 900, 855,  180},  Focus::None},
        };
        // clang-format on
        buildControls(this, controls);
    }

    // No initialisers here: the pointers are usable only once buildControls has run over the rows
    // that name them. tabFollowsTheRows relies on that when it calls through Picture1.
    QGroupBox *Frame1;
    QLabel *Picture1;
    QCheckBox *Check1;
    QPushButton *Command1;
    QComboBox *Combo1;
    QLabel *Label1;
};
} // namespace

class WindowControlsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tableMakesNamesAndPlaces_data();
    void tableMakesNamesAndPlaces();
    void tabFollowsTheRows();
    void centredOnTheFirstShowOnly();
};

void WindowControlsTest::tableMakesNamesAndPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("caption"); // text, or a frame's title
    QTest::addColumn<QRect>("geometry");  // in pixels at 96 dots per inch
    QTest::addColumn<Qt::FocusPolicy>("focus");

    // Captions go through fromUtf8 because some are Chinese; the names are plain ASCII, for which
    // fromLatin1 is enough.
    const auto row = [](const char *what, const char *name, const char *parent, const char *caption,
                        const QRect &geometry, Qt::FocusPolicy focus) {
        QTest::newRow(what) << QString::fromLatin1(name) << QString::fromLatin1(parent)
                            << QString::fromUtf8(caption) << geometry << focus;
    };
    // Expected pixels are the table's units divided by 15: left 150 gives 10 and width 1500 gives
    // 100. A changed row above needs its line here changed by the same rule.
    row("frame", "Frame1", "TableWindow", "框", {10, 0, 100, 100}, Qt::NoFocus);
    row("picture that takes the focus", "Picture1", "Frame1", "", {1, 2, 20, 10}, Qt::StrongFocus);
    row("check box in the frame", "Check1", "Frame1", "勾选", {1, 20, 60, 15}, Qt::StrongFocus);
    row("button kept out of the focus", "Command1", "TableWindow", "按钮", {120, 0, 57, 25},
        Qt::NoFocus);
    // Focus::Tab gives the picture and the check box StrongFocus, but the combo box is expected to
    // have WheelFocus, so the table must not force one policy on every kind.
    row("combo box keeps its own policy", "Combo1", "TableWindow", "", {120, 30, 57, 20},
        Qt::WheelFocus);
    row("label", "Label1", "TableWindow", "标签", {120, 60, 57, 12}, Qt::NoFocus);
}

void WindowControlsTest::tableMakesNamesAndPlaces()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(Qt::FocusPolicy, focus);

    TableWindow window;
    // The expected geometry holds only at this resolution, so a different one fails here rather
    // than as a puzzling size mismatch.
    QCOMPARE(window.logicalDpiX(), 96);
    QWidget *widget = control<QWidget>(&window, qPrintable(name));
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->focusPolicy(), focus);
    // Stays null for the combo box, which matches none of the casts; QString compares null and
    // empty as equal, so the row's "" still fits.
    QString shown;
    if (auto *label = qobject_cast<QLabel *>(widget))
        shown = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        shown = button->text();
    else if (auto *frame = qobject_cast<QGroupBox *>(widget))
        shown = frame->title();
    QCOMPARE(shown, caption);
}

void WindowControlsTest::tabFollowsTheRows()
{
    TableWindow window;
    window.show();
    QApplication::setActiveWindow(&window);
    // Without an active window QApplication::focusWidget() may be null, and the loop below calls
    // through it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.Picture1->setFocus();

    QStringList visited;
    // Three presses from Picture1 go to Check1, then Combo1, then wrap round to Picture1. Frame1,
    // Command1 and Label1 are passed over, having no focus policy.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, (QStringList{"Check1", "Combo1", "Picture1"}));
}

void WindowControlsTest::centredOnTheFirstShowOnly()
{
    QWidget window;
    window.setFixedSize(200, 100);
    centreOnFirstShow(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Whole-pixel centres can round differently, so a pixel of error on each axis, a length of 2,
    // is accepted.
    const QPoint offset =
        window.frameGeometry().center() - window.screen()->availableGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2, "the window is not centred on the screen");

    // A window the user has moved stays there when it is shown again.
    window.move(window.pos() + QPoint(40, 30));
    // Read back after the move, so the comparison uses the position the window reports. Centring
    // again on the second show would undo the shift of 40 and 30 and fail it.
    const QPoint moved = window.pos();
    window.hide();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.pos(), moved);
}

QTEST_MAIN(WindowControlsTest)
#include "tst_windowcontrols.moc"
