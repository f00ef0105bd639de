#pragma once
// The About dialog.
#include <QDialog>

namespace zembrit {

class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);
};

} // namespace zembrit
