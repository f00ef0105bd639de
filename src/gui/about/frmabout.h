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

    // --- controls, made by the control table ---
    QPushButton *Command1; // "确定", closes the dialog
    QGroupBox *Frame1;     // holds everything else; a move over its own area clears the links
    QLabel *Picture1;      // the program's icon
    QLabel *Label1;        // the program's title
    QLabel *Label2;        // the version line
    QLabel *Label3;        // the credit line
    LinkLabel *Label4;     // the home page link
    LinkLabel *Label5;     // the e-mail link
};

} // namespace zembrit
