#include "ui/about/frmabout.h"

#include "ui/about/abouttexts.h"
#include "ui/about/linklabel.h"
#include "core/platform/appinfo.h"
#include "ui/platform/twips.h"

#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace zembrit {

namespace {
constexpr int clientWidthTwips = 4095;
constexpr int clientHeightTwips = 2505;
const QString iconResource = QStringLiteral(":/zembrit.png");

QLabel *textLabel(LinkLabel *link)
{
    return link;
}
} // namespace

frmAbout::frmAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    // Tool window: thin title bar with a close box only, kept out of the taskbar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(iconResource));
    setFixedSize(twipsSize(this, clientWidthTwips, clientHeightTwips));
    createControls();
    load();
}

void frmAbout::createControls()
{
    Command1 = new QPushButton(okCaption(), this);
    Frame1 = new QGroupBox(this);
    Picture1 = new QLabel(Frame1);
    Label1 = new QLabel(programTitle(), Frame1);
    Label2 = new QLabel(QStringLiteral("Label2"), Frame1);
    Label3 = new QLabel(QStringLiteral("Label3"), Frame1);
    Label4 = new LinkLabel(Frame1);
    Label5 = new LinkLabel(Frame1);

    // Positions inside Frame1 are relative to the frame.
    const std::pair<QWidget *, TwipsRect> layout[] = {
        {Command1, {1560, 2040, 975, 375}}, {Frame1, {120, 0, 3855, 1935}},
        {Picture1, {240, 360, 615, 495}},   {Label1, {1200, 240, 1440, 180}},
        {Label2, {1200, 600, 540, 180}},    {Label3, {1200, 960, 540, 180}},
        {Label4, {1200, 1320, 540, 180}},   {Label5, {1200, 1560, 540, 180}},
    };
    for (const auto &[widget, rect] : layout)
        placeInTwips(widget, rect);

    const std::pair<QWidget *, const char *> names[] = {
        {Command1, "Command1"}, {Frame1, "Frame1"}, {Picture1, "Picture1"}, {Label1, "Label1"},
        {Label2, "Label2"},     {Label3, "Label3"}, {Label4, "Label4"},     {Label5, "Label5"}};
    for (const auto &[widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));

    Picture1->setPixmap(QPixmap(iconResource));
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Only the button and the picture take the focus, in that order.
    Frame1->setFocusPolicy(Qt::NoFocus);
    for (QLabel *label : {Label1, Label2, Label3, textLabel(Label4), textLabel(Label5)})
        label->setFocusPolicy(Qt::NoFocus);
    Picture1->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(Command1, Picture1);

    // No default button: Enter works on the focused button only (see keyPressEvent).
    Command1->setAutoDefault(false);
    Command1->setDefault(false);

    // A move over a control of the frame belongs to that control and must not reach the
    // frame, which would clear the links (a move with a button held would otherwise bubble up).
    for (QWidget *child : Frame1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setAttribute(Qt::WA_NoMousePropagation);
    Frame1->setMouseTracking(true);
    Frame1->installEventFilter(this);

    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);

    Command1->setFocus();
}

void frmAbout::load()
{
    setWindowTitle(aboutTitle());
    Label2->setText(versionLine(programVersion()));
    Label3->setText(creditLine());
    Label4->setText(homePageAddress());
    Label4->setTarget(homePageAddress());
    Label4->setToolTip(homePageToolTip());
    Label5->setText(mailLabelText());
    Label5->setTarget(mailTarget());
    Label5->setToolTip(mailToolTip());
    // Each label takes the width of the text it shows.
    for (QLabel *label : {Label1, Label2, Label3, textLabel(Label4), textLabel(Label5)})
        label->adjustSize();
}

void frmAbout::frameMouseMove()
{
    Label4->setUnderlined(false);
    Label5->setUnderlined(false);
}

bool frmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Frame1 && event->type() == QEvent::MouseMove)
        frameMouseMove();
    return QDialog::eventFilter(watched, event);
}

void frmAbout::keyPressEvent(QKeyEvent *event)
{
    // No cancel button: Escape leaves the dialog open.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    // Enter presses the focused button, as on the button's own keyboard.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QPushButton *>(focusWidget())) {
            if (button->isEnabled())
                button->click();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void frmAbout::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        centreOnScreen(this);
    QDialog::showEvent(event);
}

} // namespace zembrit
