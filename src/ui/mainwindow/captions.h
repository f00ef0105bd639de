#pragma once
// Every text the main window shows, built in one place so that tests compare them exactly.
#include <QString>

namespace zembrit
{

// "Zembrit Ver 1.0"
QString titleCaption();
// "共有12个对象"
QString countCaption(qint64 count);
// "当前路径: /home/user"
QString pathCaption(const QString &path);
// The path shown, each byte of a name that is not text as U+FFFD.
// "驱动器 /media/usb 没有准备好！"
QString driveErrorText(const QString &driveText);
// A folder that cannot be read: names it and the system's reason.
QString folderErrorText(const QString &path, const QString &reason);
// A find or replacement text holding a line end: refused before the run.
QString lineEndInFindText();
QString lineEndInReplacementText();

} // namespace zembrit
