#include "cli/filelist.h"

#include "core/platform/systemname.h"

#include "cli/console.h"

#include <QFile>

namespace zembrit
{

QStringList fileListNames(const QByteArray &list, bool nulSeparated)
{
    QStringList names;
    const char end = nulSeparated ? '\0' : '\n';
    qsizetype from = 0;
    while (from < list.size()) {
        qsizetype to = list.indexOf(end, from);
        if (to < 0)
            to = list.size();
        QByteArray name = list.mid(from, to - from);
        from = to + 1;
#ifdef Q_OS_WIN
        if (!nulSeparated && name.endsWith('\r'))
            name.chop(1);
#endif
        if (name.isEmpty())
            continue;
#ifdef Q_OS_WIN
        // A Windows list is UTF-8 when it reads as such, else in the system's code page.
        names.append(name.isValidUtf8() ? QString::fromUtf8(name) : QString::fromLocal8Bit(name));
#else
        names.append(nameFromSystem(name));
#endif
    }
    return names;
}

namespace
{

// The system's words stand inside our own sentence: without their full stop (Windows' end with
// one).
QString reasonOf(const QFile &file)
{
    QString reason = file.errorString();
    while (reason.endsWith(u'.') || reason.endsWith(u'。') || reason.endsWith(u' '))
        reason.chop(1);
    return reason;
}

} // namespace

bool readFileList(const QString &path, bool nulSeparated, QStringList &names, QString &reason)
{
    if (path == QStringLiteral("-")) {
        QByteArray list;
        if (!readStandardInput(list, reason))
            return false;
        names = fileListNames(list, nulSeparated);
        return true;
    }
    QFile file;
#ifdef Q_OS_WIN
    file.setFileName(path);
#else
    // The path's own bytes, whatever they are.
    file.setFileName(QFile::decodeName(nameToSystem(path)));
#endif
    if (!file.open(QIODevice::ReadOnly)) {
        reason = reasonOf(file);
        return false;
    }
    const QByteArray list = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        reason = reasonOf(file);
        return false;
    }
    names = fileListNames(list, nulSeparated);
    return true;
}

} // namespace zembrit
