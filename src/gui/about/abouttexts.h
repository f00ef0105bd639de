#pragma once
// Every text the About dialog shows or hands to the desktop, built in one place.
#include "core/platform/appinfo.h"

#include <QString>

namespace zembrit
{

// The three fixed texts of the About box.
QString creditLine();      // "作者：…", one line naming the author
QString homePageAddress(); // shown as it is and opened as it is
QString mailAddress();     // the contact address, without "mailto:"

QString aboutTitle();   // "关于"
QString programTitle(); // "Zembrit"
QString okCaption();    // "确定"

// "版本 1.0.2": major, minor and revision, one blank after "版本".
QString versionLine(const ProgramVersion &version);
// "E-mail:" followed by the address, no blank between.
QString mailLabelText();
// "mailto:" followed by the address.
QString mailTarget();

QString homePageToolTip(); // "点击这里访问我的主页"
QString mailToolTip();     // "点击这里给我发E-mail"

// The desktop could not be asked to open a link (no opener installed).
QString linkOpenErrorText(const QString &target);

} // namespace zembrit
