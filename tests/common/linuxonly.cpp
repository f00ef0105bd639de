// Stands in, in the Windows build, for a test program built on Linux facilities (other users,
// mounts, permission bits): it says which, and skips.
#include <QtTest>

class LinuxOnly : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void linuxOnly() { QSKIP(ZEMBRIT_LINUX_ONLY); }
};

QTEST_GUILESS_MAIN(LinuxOnly)
#include "linuxonly.moc"
