// The About dialog: its texts and settings, the hover underlines, the links opening on a
// left press, the keys that close it or not, and its opening from the main window.
#include "common/controls.h"
#include "gui/about/frmabout.h"
#include "gui/controls/messagebox.h"
#include "gui/mainwindow/frmreplace.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace zembrit;

namespace
{
// Label4 shows this string as its text and must open exactly the same one.
const QString homePage = QStringLiteral("http://zembrit.test/");
// Label5 shows a different text from the link it opens, so the two are checked separately.
const QString mailLink = QStringLiteral("mailto:me@zembrit.test");
} // namespace

// Stands in for the desktop's browser and mail program.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // What was opened since init emptied it, in order. Tests compare the whole list, so one
    // opening too many fails as well.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this by the name given in init, so it must stay a slot called open
    // that takes one QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

// Qt Test runs init before and cleanup after every test function and every data row. Each one
// therefore gets a new dialog, with the links it opens and the messages it shows collected in the
// members below.
class AboutTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void texts();
    void linkLabels();
    void windowSettings();
    void layout_data();
    void layout();
    void focusAndTabOrder();
    void icon();
    void press_data();
    void press();
    void pressOpensBeforeRelease_data();
    void pressOpensBeforeRelease();
    void openerMissing();
    void hover_data();
    void hover();
    void keys_data();
    void keys();
    void throughMainWindow();

private:
    // Takes the dialog as a parameter because throughMainWindow and windowSettings look into
    // dialogs other than m_dialog.
    template <typename T> T *child(QWidget *dialog, const char *name)
    {
        return testcontrols::control<T>(dialog, name);
    }
    bool underlined(QWidget *dialog, const char *name)
    {
        return child<QLabel>(dialog, name)->font().underline();
    }
    void moveOver(QWidget *dialog, const QString &target, Qt::MouseButtons buttons);

    UrlCatcher m_catcher;
    QList<ShownMessage> m_messages;
    // Held by pointer so that init and cleanup decide when the dialog lives.
    std::unique_ptr<frmAbout> m_dialog;
};

// The handlers are in place before the dialog is made, so nothing it does can reach the real
// desktop or wait on a message box.
void AboutTest::init()
{
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_catcher, "open");
    // One AboutTest object serves the whole program, so results of the previous row are still here
    // and must be dropped.
    m_catcher.opened.clear();
    m_messages.clear();
    setMessageHandler([this](const ShownMessage &m) { m_messages.append(m); });
    m_dialog = std::make_unique<frmAbout>(nullptr);
}

void AboutTest::cleanup()
{
    // The dialog goes first, while the handlers it may use are still set.
    m_dialog.reset();
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    // The handler captures this object and must not stay registered past the test.
    setMessageHandler(nullptr);
}

void AboutTest::texts()
{
    QWidget *d = m_dialog.get();
    QCOMPARE(d->windowTitle(), QStringLiteral("关于"));
    QCOMPARE(child<QPushButton>(d, "Command1")->text(), QStringLiteral("确定"));
    QCOMPARE(child<QLabel>(d, "Label1")->text(), QStringLiteral("Zembrit"));
    QCOMPARE(child<QLabel>(d, "Label2")->text(), QStringLiteral("版本 1.0.2"));
    QCOMPARE(child<QLabel>(d, "Label3")->text(), QStringLiteral("作者：Zembrit 开发组"));
    QCOMPARE(child<QLabel>(d, "Label4")->text(), homePage);
    QCOMPARE(child<QLabel>(d, "Label5")->text(), QStringLiteral("E-mail:me@zembrit.test"));
    // The frame carries no heading, which would otherwise be drawn along its top edge.
    QVERIFY(child<QGroupBox>(d, "Frame1")->title().isEmpty());

    // Each label is as wide as its text, and stays inside the frame.
    const QRect frame = child<QGroupBox>(d, "Frame1")->rect();
    for (const char *name : {"Label1", "Label2", "Label3", "Label4", "Label5"}) {
        QLabel *label = child<QLabel>(d, name);
        // A label narrower than its size hint would cut its text off.
        QVERIFY2(label->width() >= label->sizeHint().width(), name);
        // A label's geometry is given in the coordinates of its parent, so it is compared with the
        // frame's rect, which starts at 0, 0, and not with the frame's own geometry.
        QVERIFY2(frame.contains(label->geometry()), name);
    }
}

// Checks the dialog as it opens, before any mouse move: links are blue, with a hand pointer and a
// tool tip, and not yet underlined.
void AboutTest::linkLabels()
{
    QWidget *d = m_dialog.get();
    const struct {
        const char *name;
        QString toolTip;
    } links[] = {{"Label4", QStringLiteral("点击这里访问我的主页")},
                 {"Label5", QStringLiteral("点击这里给我发E-mail")}};
    for (const auto &link : links) {
        QLabel *label = child<QLabel>(d, link.name);
        QCOMPARE(label->toolTip(), link.toolTip);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY2(!label->font().underline(), link.name);
        // Only colour, pointer, tool tip and underline set a link apart from the other labels.
        QCOMPARE(label->font().family(), child<QLabel>(d, "Label1")->font().family());
        QCOMPARE(label->font().pointSizeF(), child<QLabel>(d, "Label1")->font().pointSizeF());
    }
    // The counterpart: controls that are not links must not look like links, neither by pointer
    // nor by tool tip.
    for (const char *name : {"Picture1", "Label1", "Label2", "Label3"}) {
        QLabel *label = child<QLabel>(d, name);
        QVERIFY2(label->cursor().shape() == Qt::ArrowCursor, name);
        QVERIFY2(label->toolTip().isEmpty(), name);
    }
    QCOMPARE(d->cursor().shape(), Qt::ArrowCursor);
}

void AboutTest::windowSettings()
{
    frmAbout &d = *m_dialog;
    const Qt::WindowFlags flags = d.windowFlags();
    // The mask strips the hint bits and leaves the window type. Qt::Tool shares bits with other
    // window types, so testing for it with a plain AND would accept some of those too.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));

    // 4095 x 2505 twips at the offscreen screen's 96 dots per inch, and no other size.
    QCOMPARE(d.logicalDpiX(), 96);
    // At 15 twips a pixel, 4095 / 15 = 273 and 2505 / 15 = 167. Equal minimum and maximum sizes
    // are what keep the user from resizing it.
    const QSize size(273, 167);
    QCOMPARE(d.minimumSize(), size);
    QCOMPARE(d.maximumSize(), size);

    // No default button, and none that Qt would make default when it gets the focus.
    QPushButton *ok = child<QPushButton>(&d, "Command1");
    QVERIFY(!ok->isDefault());
    QVERIFY(!ok->autoDefault());

    // Opened from an owner in the screen's corner, over which Qt would put it, the dialog
    // stands in the middle of the screen.
    QWidget owner;
    // A small owner at 0, 0 makes the two placements easy to tell apart: centred over it, the
    // dialog would be far from the middle of the screen.
    owner.setGeometry(0, 0, 100, 80);
    owner.show();
    frmAbout opened(&owner);
    opened.show();
    // The frame geometry can be relied on only once the window has really been shown.
    QVERIFY(QTest::qWaitForWindowExposed(&opened));
    QCOMPARE(opened.size(), size);
    const QRect screen = opened.screen()->availableGeometry();
    const QPoint offset = opened.frameGeometry().center() - screen.center();
    // The length is the sum of both distances, which leaves room for rounding: an offset of (1,
    // -1) gives 2 and passes, while (2, 1) gives 3 and fails.
    QVERIFY2(offset.manhattanLength() <= 2, "the dialog is not centred on the screen");
}

void AboutTest::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry"); // in pixels at 96 dots per inch, 15 twips a pixel

    // The control's name serves as the row name too, so a failure says which control is misplaced.
    const auto row = [](const char *name, const char *kind, const char *parent,
                        const QRect &geometry) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind)
                            << QString::fromLatin1(parent) << geometry;
    };
    // Positions are relative to the parent named in the row. Here 104 pixels stand for 104 x 15 =
    // 1560 twips.
    row("Command1", "QPushButton", "frmAbout", {104, 136, 65, 25});
    row("Frame1", "QGroupBox", "frmAbout", {8, 0, 257, 129});
    row("Picture1", "QLabel", "Frame1", {16, 24, 41, 33});
    // The labels take the size of their texts: only where they start is fixed.
    row("Label1", "QLabel", "Frame1", {80, 16, 0, 0});
    row("Label2", "QLabel", "Frame1", {80, 40, 0, 0});
    row("Label3", "QLabel", "Frame1", {80, 64, 0, 0});
    // The class name includes its namespace and is compared exactly, so a plain QLabel in this
    // place fails the row.
    row("Label4", "zembrit::LinkLabel", "Frame1", {80, 88, 0, 0});
    row("Label5", "zembrit::LinkLabel", "Frame1", {80, 104, 0, 0});
}

void AboutTest::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);

    // The pixel values of the table hold only at this resolution, so another one is reported here
    // and not as a wrong position.
    QCOMPARE(m_dialog->logicalDpiX(), 96);
    QWidget *widget = child<QWidget>(m_dialog.get(), qPrintable(name));
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    // A rectangle without width or height counts as empty. For Label1, {80, 16, 0, 0} therefore
    // checks only the position 80, 16.
    if (geometry.isEmpty()) // sized to its text
        QCOMPARE(widget->pos(), geometry.topLeft());
    else
        QCOMPARE(widget->geometry(), geometry);
}

void AboutTest::focusAndTabOrder()
{
    frmAbout &d = *m_dialog;
    d.show();
    // Without an active window there is no focus widget, and the checks below would see null.
    QApplication::setActiveWindow(&d);
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QWidget *ok = child<QWidget>(&d, "Command1");
    QWidget *picture = child<QWidget>(&d, "Picture1");
    // The focus must start on the button, before any key is pressed.
    QCOMPARE(QApplication::focusWidget(), ok);

    // Only the button and the picture take the focus, and Tab goes between them.
    for (QWidget *w : d.findChildren<QWidget *>()) {
        if (w != ok && w != picture)
            QVERIFY2(w->focusPolicy() == Qt::NoFocus, qPrintable(w->objectName()));
    }
    QTest::keyClick(ok, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), picture);
    // With two stops in the chain, Tab from the second wraps round to the first.
    QTest::keyClick(picture, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ok);
    // Backwards from the first stop wraps to the last one, which is the picture again.
    QTest::keyClick(ok, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), picture);
}

// Checks the icon resource itself, then that the window and the picture both show it unchanged.
void AboutTest::icon()
{
    const QImage image(QStringLiteral(":/zembrit.png"));
    QCOMPARE(image.size(), QSize(32, 32));
    // 256 colours: a palette image.
    QCOMPARE(image.format(), QImage::Format_Indexed8);
    // More than two entries, so a black and white image would not pass, and no more than an 8-bit
    // index can address.
    QVERIFY(image.colorCount() > 2 && image.colorCount() <= 256);

    QVERIFY(!m_dialog->windowIcon().isNull());
    // Images in different formats never compare equal, so both sides are converted to one format
    // before their pixels are compared.
    const auto pixels = [](const QImage &i) {
        return i.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    QCOMPARE(pixels(m_dialog->windowIcon().pixmap(32, 32).toImage()), pixels(image));

    // The picture shows the icon at its top left corner, uncut.
    QLabel *picture = child<QLabel>(m_dialog.get(), "Picture1");
    QCOMPARE(pixels(picture->pixmap().toImage()), pixels(image));
    QCOMPARE(picture->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // The label may be larger than the icon but not smaller, or part of the 32 x 32 pixels would
    // be cut off. The layout table gives it 41 x 33.
    QVERIFY(picture->width() >= 32 && picture->height() >= 32);
    QCOMPARE(picture->frameShape(), QFrame::NoFrame);
}

void AboutTest::press_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<Qt::MouseButton>("button");
    // Qt Test insists on the exact column type, so single modifiers are wrapped as
    // KeyboardModifiers in the rows below. Two modifiers joined by | already have that type.
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("opened"); // empty: nothing opens

    const QString home = homePage;
    const QString mail = mailLink;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // Only the left button opens a link, whatever keys are held. The rows for the right and middle
    // buttons expect nothing.
    QTest::newRow("home page, left") << "Label4" << Qt::LeftButton << none << home;
    QTest::newRow("home page, left with Shift")
        << "Label4" << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << home;
    QTest::newRow("home page, left with Ctrl and Alt")
        << "Label4" << Qt::LeftButton << (Qt::ControlModifier | Qt::AltModifier) << home;
    QTest::newRow("home page, right") << "Label4" << Qt::RightButton << none << QString();
    QTest::newRow("home page, middle") << "Label4" << Qt::MiddleButton << none << QString();
    QTest::newRow("e-mail, left") << "Label5" << Qt::LeftButton << none << mail;
    QTest::newRow("e-mail, left with Ctrl")
        << "Label5" << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier) << mail;
    QTest::newRow("e-mail, right") << "Label5" << Qt::RightButton << none << QString();
    QTest::newRow("e-mail, middle") << "Label5" << Qt::MiddleButton << none << QString();
    // The last four rows press controls that are not links, where even the left button must open
    // nothing.
    QTest::newRow("title, left") << "Label1" << Qt::LeftButton << none << QString();
    QTest::newRow("version, left") << "Label2" << Qt::LeftButton << none << QString();
    QTest::newRow("credit, left") << "Label3" << Qt::LeftButton << none << QString();
    QTest::newRow("picture, left") << "Picture1" << Qt::LeftButton << none << QString();
}

void AboutTest::press()
{
    QFETCH(QString, label);
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, opened);

    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QWidget *target = child<QWidget>(m_dialog.get(), qPrintable(label));
    // A press and a release at the centre of the control, delivered before the call returns, so
    // the catcher can be read straight away.
    QTest::mouseClick(target, button, modifiers, target->rect().center());

    // An empty text must become an empty list. A list holding one empty QUrl would demand an
    // opening that never comes.
    const QList<QUrl> expected = opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)};
    QCOMPARE(m_catcher.opened, expected);
    // A message here would mean that opening failed or that the press reported something it should
    // not.
    QVERIFY(m_messages.isEmpty());
    QVERIFY(m_dialog->isVisible()); // opening a link leaves the dialog open
}

void AboutTest::pressOpensBeforeRelease_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("target");
    QTest::newRow("home page") << "Label4" << homePage;
    QTest::newRow("e-mail") << "Label5" << mailLink;
}

// Splits the click in two to show that the link opens on the press, without waiting for the
// release.
void AboutTest::pressOpensBeforeRelease()
{
    QFETCH(QString, label);
    QFETCH(QString, target);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QWidget *link = child<QWidget>(m_dialog.get(), qPrintable(label));
    QTest::mousePress(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
    // Checked between press and release: a link that acted on the release would still have an
    // empty list here.
    QCOMPARE(m_catcher.opened, QList<QUrl>{QUrl(target)});
    QCOMPARE(m_catcher.opened.first().toString(), target); // handed over as it is
    QTest::mouseRelease(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
    QCOMPARE(m_catcher.opened.size(), 1); // the release does not open it again
}

void AboutTest::openerMissing()
{
    // Without a handler the offscreen desktop cannot open anything: the press must say so.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QWidget *mail = child<QWidget>(m_dialog.get(), "Label5");
    // Announced before the click that causes it. The test also fails if the warning never arrives,
    // which proves that Qt was really asked to open the link.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("openUrl")));
    QTest::mouseClick(mail, Qt::LeftButton, Qt::NoModifier, mail->rect().center());
    // One failed press gives one message, not one for the press and another for the release.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().title, QStringLiteral("错误"));
    QCOMPARE(m_messages.first().text,
             QStringLiteral("无法打开 mailto:me@zembrit.test：没有找到能打开它的程序。"));
    QVERIFY(m_dialog->isVisible());
}

// Sends a mouse move to the named control, or to the bare area of the frame ("Frame1") or of
// the dialog outside the frame ("frmAbout").
void AboutTest::moveOver(QWidget *dialog, const QString &target, Qt::MouseButtons buttons)
{
    QWidget *widget = dialog;
    QPoint pos;
    if (target == QLatin1String("frmAbout")) {
        // With the dialog 167 pixels high this is the point 2, 165: left of the frame, which
        // starts at 8, and below it, as it ends at 129.
        pos = QPoint(2, dialog->height() - 2);
    } else {
        widget = dialog->findChild<QWidget *>(target);
        QVERIFY2(widget, qPrintable(target));
        // The centre of the frame could lie on a label, so its point is taken 8 pixels from the
        // right edge, at half height.
        pos = target == QLatin1String("Frame1") ? QPoint(widget->width() - 8, widget->height() / 2)
                                                : widget->rect().center();
    }
    // childAt gives null where no child covers the point. This check returns only from moveOver,
    // so callers with more to do must look at the test state themselves.
    QVERIFY2(!widget->childAt(pos), "the point is not on the bare area");
    // In a move event no single button is the cause, hence NoButton; the buttons being held go in
    // the argument after it.
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(widget->mapToGlobal(pos)),
                     Qt::NoButton, buttons, Qt::NoModifier);
    // Handled before the call returns, so the underlines can be read at once.
    QCoreApplication::sendEvent(widget, &move);
}

// Each row lists the controls moved over, in order, and the underlines expected at the end. A link
// switches its own underline on and leaves the other alone; only the bare area of the frame
// switches both off.
void AboutTest::hover_data()
{
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<Qt::MouseButtons>("buttons");
    QTest::addColumn<bool>("home");
    QTest::addColumn<bool>("mail");

    const Qt::MouseButtons none = Qt::NoButton;
    const Qt::MouseButtons left = Qt::LeftButton;
    const Qt::MouseButtons right = Qt::RightButton;
    const QStringList both = {"Label4", "Label5"};
    QTest::newRow("nothing yet") << QStringList() << none << false << false;
    QTest::newRow("over the home page") << QStringList{"Label4"} << none << true << false;
    QTest::newRow("over the e-mail") << QStringList{"Label5"} << none << false << true;
    QTest::newRow("over one link keeps the other") << both << none << true << true;
    QTest::newRow("back and forth")
        << QStringList{"Label5", "Label4", "Label5"} << none << true << true;
    QTest::newRow("frame clears both") << (both + QStringList{"Frame1"}) << none << false << false;
    // Label4 goes on, the frame clears it, then Label5 goes on: only the e-mail link is underlined
    // at the end.
    QTest::newRow("frame, then a link")
        << QStringList{"Label4", "Frame1", "Label5"} << none << false << true;
    QTest::newRow("with the left button held") << both << left << true << true;
    QTest::newRow("with the right button held") << QStringList{"Label4"} << right << true << false;
    QTest::newRow("frame with a button held")
        << (both + QStringList{"Frame1"}) << left << false << false;
    // Both links are underlined first, so a control that wrongly cleared either of them would show
    // up.
    for (const char *name : {"Picture1", "Label1", "Label2", "Label3", "Command1", "frmAbout"}) {
        const QString control = QString::fromLatin1(name);
        QTest::addRow("over %s changes nothing", name)
            << (both + QStringList{control}) << none << true << true;
        QTest::addRow("over %s with a button held changes nothing", name)
            << (both + QStringList{control}) << left << true << true;
    }
}

void AboutTest::hover()
{
    QFETCH(QStringList, moves);
    QFETCH(Qt::MouseButtons, buttons);
    QFETCH(bool, home);
    QFETCH(bool, mail);

    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    for (const QString &target : moves) {
        moveOver(m_dialog.get(), target, buttons);
        // A failed check inside moveOver ends only that function, so the loop has to stop by
        // itself.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(underlined(m_dialog.get(), "Label4"), home);
    QCOMPARE(underlined(m_dialog.get(), "Label5"), mail);
    QVERIFY(m_catcher.opened.isEmpty()); // a move never opens a link
}

void AboutTest::keys_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers(Qt::NoModifier);
    // A real keypad Enter arrives with the keypad modifier set, so the row sends it that way.
    QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers(Qt::NoModifier);
}

// Escape must leave the dialog open, and the row's key, sent to the focused control, must then
// close it with the result of the OK button.
void AboutTest::keys()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    frmAbout *d = m_dialog.get();
    bool openAfterEscape = false;
    bool closedByKey = false;
    QWidget *focusAtStart = nullptr;
    // exec does not return until the dialog closes, so the keys are queued beforehand and sent
    // from inside its event loop.
    QTimer::singleShot(0, d, [&] {
        QApplication::setActiveWindow(d);
        focusAtStart = QApplication::focusWidget();
        QTest::keyClick(d, Qt::Key_Escape);
        openAfterEscape = d->isVisible();
        // If Escape has closed the dialog the key is not sent, yet closedByKey still becomes true.
        // That is why openAfterEscape is checked first below.
        if (openAfterEscape && QApplication::focusWidget())
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        closedByKey = !d->isVisible();
        if (d->isVisible())
            d->done(-1); // never leave the test hanging
    });
    const int result = d->exec();
    // The checks wait until exec has returned, because a failing one inside the lambda would leave
    // only the lambda.
    QCOMPARE(focusAtStart, child<QWidget>(d, "Command1"));
    QVERIFY2(openAfterEscape, "Escape closed the dialog");
    QVERIFY2(closedByKey, "the key did not close the dialog");
    // Also tells a real OK from the emergency exit above, which gives -1.
    QCOMPARE(result, int(QDialog::Accepted));
}

void AboutTest::throughMainWindow()
{
    // The About button opens a fresh modal dialog each time.
    const QString savedCwd = QDir::currentPath();
    QTemporaryDir work;
    // The main window lists the current directory when it is built, so it gets an empty one that
    // belongs to this test.
    QVERIFY(QDir::setCurrent(work.path()));
    {
        // The inner block destroys the window before the current directory is changed back.
        frmReplace window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPushButton *about = window.findChild<QPushButton *>(QStringLiteral("Command7"));
        QVERIFY(about);

        // The answers are collected as texts and compared after the dialog has closed, so a
        // mismatch cannot leave it open in the middle of its event loop.
        QStringList seen;
        auto answer = [&](bool hoverBoth) {
            // Null when no modal window is open and also when the open one is not the About
            // dialog; both are recorded as a failure.
            auto *d = qobject_cast<frmAbout *>(QApplication::activeModalWidget());
            if (!d) {
                seen << QStringLiteral("no modal About dialog");
                // Another modal window has to be closed, or the click that opened it would never
                // return.
                if (QWidget *other = QApplication::activeModalWidget())
                    other->close();
                return;
            }
            // The underlines are noted as two digits, home page then e-mail: "00" for none, "11"
            // for both.
            seen << d->windowTitle() << child<QLabel>(d, "Label2")->text()
                 << QString::number(underlined(d, "Label4")) +
                        QString::number(underlined(d, "Label5"));
            if (hoverBoth) {
                moveOver(d, QStringLiteral("Label4"), Qt::NoButton);
                moveOver(d, QStringLiteral("Label5"), Qt::NoButton);
                seen << QString::number(underlined(d, "Label4")) +
                            QString::number(underlined(d, "Label5"));
            }
            child<QPushButton>(d, "Command1")->click();
            if (d->isVisible()) {
                seen << QStringLiteral("OK did not close it");
                // Ends the dialog's event loop so that the test goes on and reports the text noted
                // above.
                d->done(-1);
            }
        };

        // Queued before the click, because click returns only after the dialog has closed. The
        // answer runs inside the dialog's own event loop.
        QTimer::singleShot(0, &window, [&] { answer(true); });
        about->click();
        // The dialog opens without underlines, "00", and has both after the two moves, "11".
        QCOMPARE(seen, (QStringList{QStringLiteral("关于"), QStringLiteral("版本 1.0.2"),
                                    QStringLiteral("00"), QStringLiteral("11")}));
        QVERIFY(!QApplication::activeModalWidget());

        seen.clear();
        QTimer::singleShot(0, &window, [&] { answer(false); });
        about->click();
        // "00" again, although the first opening ended with both links underlined: the second one
        // is a new dialog.
        QCOMPARE(seen, (QStringList{QStringLiteral("关于"), QStringLiteral("版本 1.0.2"),
                                    QStringLiteral("00")}));
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(window.findChildren<frmAbout *>().isEmpty()); // nothing outlives an opening
    }
    QVERIFY(QDir::setCurrent(savedCwd));
}

// Supplies main with a QApplication and runs the private slots in order of declaration. The moc
// file is included after it because the Q_OBJECT classes are defined in a source file and not in a
// header.
QTEST_MAIN(AboutTest)
#include "tst_about.moc"
