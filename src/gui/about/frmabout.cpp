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
    // infoFrame are relative to the frame; the labels size themselves to their texts at load.
    // clang-format off
    const ControlRow controls[] = {
        // member      name        parent    caption          left  top   width height  focus
        {okButton,     "Command1", nullptr,  okCaption(),     {1560, 2040, 975,  375},  Focus::Tab},
        {infoFrame,    "Frame1",   nullptr,  {},              {120,  0,    3855, 1935}, Focus::None},
        {iconLabel,    "Picture1", "Frame1", {},              {240,  360,  615,  495},  Focus::Tab},
        {titleLabel,   "Label1",   "Frame1", programTitle(),  {1200, 240,  1440, 180},  Focus::None},
        {versionLabel, "Label2",   "Frame1", u"Label2",       {1200, 600,  540,  180},  Focus::None},
        {creditLabel,  "Label3",   "Frame1", u"Label3",       {1200, 960,  540,  180},  Focus::None},
        {homePageLink, "Label4",   "Frame1", {},              {1200, 1320, 540,  180},  Focus::None},
        {mailLink,     "Label5",   "Frame1", {},              {1200, 1560, 540,  180},  Focus::None},
    };
    // clang-format on
    buildControls(this, controls);

    iconLabel->setPixmap(QPixmap(iconResource));
    iconLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // No default button: Enter works on the focused button only (see keyPressEvent).
    okButton->setAutoDefault(false);
    okButton->setDefault(false);

    // A move over a control of the frame belongs to that control and must not reach the
    // frame, which would clear the links (a move with a button held would otherwise bubble up).
    for (QWidget *child : infoFrame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setAttribute(Qt::WA_NoMousePropagation);
    infoFrame->setMouseTracking(true);
    infoFrame->installEventFilter(this);

    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    okButton->setFocus();
}

void frmAbout::load()
{
    setWindowTitle(aboutTitle());
    versionLabel->setText(versionLine(programVersion()));
    creditLabel->setText(creditLine());
    homePageLink->setText(homePageAddress());
    homePageLink->setTarget(homePageAddress());
    homePageLink->setToolTip(homePageToolTip());
    mailLink->setText(mailLabelText());
    mailLink->setTarget(mailTarget());
    mailLink->setToolTip(mailToolTip());
    // Each label takes the width of the text it shows.
    for (QLabel *label :
         {titleLabel, versionLabel, creditLabel, textLabel(homePageLink), textLabel(mailLink)})
        label->adjustSize();
}

void frmAbout::frameMouseMove()
{
    homePageLink->setUnderlined(false);
    mailLink->setUnderlined(false);
}

bool frmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == infoFrame && event->type() == QEvent::MouseMove)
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
