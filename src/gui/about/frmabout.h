#pragma once
// The About dialog: the program's icon, title and version, the credit line and two links.
#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

namespace zembrit
{

class LinkLabel;

class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createControls();
    void load();
    void frameMouseMove();

    // --- controls by role, made by the control table, which gives each its object name ---
    QPushButton *okButton;   // "确定", closes the dialog
    QGroupBox *infoFrame;    // holds everything else; a move over its own area clears the links
    QLabel *iconLabel;       // the program's icon
    QLabel *titleLabel;      // the program's title
    QLabel *versionLabel;    // the version line
    QLabel *creditLabel;     // the credit line
    LinkLabel *homePageLink; // the home page link
    LinkLabel *mailLink;     // the e-mail link
};

} // namespace zembrit
