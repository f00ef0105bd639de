/*
 * Builds a plain QDialog whose object name lets findChild look it up.
 */
#include "about/frmabout.h"

namespace zembrit {

frmAbout::frmAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
}

} // namespace zembrit
