/*
 * Builds a dialog that holds nothing but its object name.
 */
#include "filter/frmconvert.h"

namespace zembrit {

frmConvert::frmConvert(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmConvert"));
}

} // namespace zembrit
