#pragma once
// The filter settings dialog.
#include <QDialog>

namespace zembrit {

class frmConvert : public QDialog
{
    Q_OBJECT
public:
    explicit frmConvert(QWidget *parent = nullptr);
};

} // namespace zembrit
