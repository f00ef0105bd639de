#include "gui/about/frmabout.h"

#include "core/platform/appinfo.h"
#include "gui/about/abouttexts.h"
#include "gui/about/linklabel.h"
#include "gui/controls/controltable.h"
#include "gui/controls/windowplacement.h"

#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace zembrit
{

namespace
{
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
    makeFixedToolWindow(this, clientWidthTwips, clientHeightTwips);
    setWindowIcon(QIcon(iconResource));
    createControls();
    load();
}

void frmAbout::createControls()
{
    // Rows in tab order: only the button and the picture take the focus. Positions inside
    // Frame1 are relative to the frame; the labels size themselves to their texts at load.
    // clang-format off
    const ControlRow controls[] = {
        // member  name        parent    caption          left  top   width height  focus
        {Command1, "Command1", nullptr,  okCaption(),     {1560, 2040, 975,  375},  Focus::Tab},
        {Frame1,   "Frame1",   nullptr,  {},              {120,  0,    3855, 1935}, Focus::None},
        {Picture1, "Picture1", "Frame1", {},              {240,  360,  615,  495},  Focus::Tab},
        {Label1,   "Label1",   "Frame1", programTitle(),  {1200, 240,  1440, 180},  Focus::None},
        {Label2,   "Label2",   "Frame1", u"Label2",       {1200, 600,  540,  180},  Focus::None},
        {Label3,   "Label3",   "Frame1", u"Label3",       {1200, 960,  540,  180},  Focus::None},
        {Label4,   "Label4",   "Frame1", {},              {1200, 1320, 540,  180},  Focus::None},
        {Label5,   "Label5",   "Frame1", {},              {1200, 1560, 540,  180},  Focus::None},
    };
    // clang-format on
    buildControls(this, controls);

    Picture1->setPixmap(QPixmap(iconResource));
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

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

} // namespace zembrit
