// What a rewritten file keeps: owner, group, every permission bit, ACL and user attributes
// (access never widens), and its back-up made as a link or a copy with the same, hard and
// symbolic links included. On Windows the cases built on other users, permission bits,
// extended attributes and symbolic links say so and skip.
#include "core/files/testhooks.h"
#include "core/report/outcome.h"
#include "core/run/run.h"

#include "common/childrun.h"
#include "common/testfiles.h"
#include "common/testsystem.h"
#include "safetyfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>

#ifndef Q_OS_WIN
// For the cases built on bind mounts and mount namespaces, which only Linux has.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

using namespace zembrit;
using namespace safetyfixture;
using childrun::describe;
using testfiles::readBytes;
using testfiles::temporaryFiles;
using testfiles::writeBytes;
using testsystem::extendedAttributes;
using testsystem::Facility;
using testsystem::inode;
using testsystem::readableBy;
using testsystem::setfacl;

class ReplaceAttributesTest : public QObject, private Scratch
{
    Q_OBJECT
private Q_SLOTS:
    void init() { makeFolder(); }
    void cleanup() { clearFolder(); }
    void attributesKept_data();
    void attributesKept();
    void accessNotWidened_data();
    void accessNotWidened();
    void copiedBackupKeepsOwner_data();
    void copiedBackupKeepsOwner();
    void linksAndBackups();
    void backupLeftLinkedToTargetIsReplaced();
    void backupCopiedWhereLinkRefused();
};

// ---------------------------------------------------------------------------------------------
// Attributes: owner and group, every permission bit (set-user and set-group too), an ACL and a
// user attribute stay with the rewritten file.

void ReplaceAttributesTest::attributesKept_data()
{
    QTest::addColumn<bool>("backUp");
    QTest::newRow("no back-up") << false;
    QTest::newRow("back-up") << true;
}

void ReplaceAttributesTest::attributesKept()
{
    TESTSYSTEM_NEED(Facility::PermissionBits);
    TESTSYSTEM_NEED(Facility::Acls);
    QFETCH(bool, backUp);
    const QString file = path("a.txt");
    QVERIFY(writeBytes(file, "abc\r\n"));
    QVERIFY(testsystem::setOwner(file, testsystem::nobody, testsystem::nobody));
    QVERIFY(testsystem::setMode(file, 06750));
    QVERIFY2(
        testsystem::setfacl({QStringLiteral("-m"), QStringLiteral("u:daemon:rw,g:adm:r"), file}),
        "setfacl failed (Debian package acl, installed by scripts/setup.sh)");
    QVERIFY(testsystem::setExtendedAttribute(file, "user.zembrit.note", "kept"));
    const testsystem::Status before = testsystem::status(file);
    QVERIFY(before.ok);
    QVERIFY((before.mode & 06000) == 06000); // the ACL left the set-id bits
    const auto attributes = extendedAttributes(file);
    QVERIFY(attributes.count("system.posix_acl_access") == 1);
    QVERIFY(attributes.count("user.zembrit.note") == 1);

    const RunResult result = runReplace({m_dir->path(), {"a.txt"}, "abc", "x", backUp});
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, 1);
    QCOMPARE(readBytes(file), QByteArray("x\r\n"));
    const testsystem::Status after = testsystem::status(file);
    QVERIFY(after.ok);
    QVERIFY(after.inode != before.inode); // a new file, not the old one written over
    QCOMPARE(after.mode, before.mode);
    QCOMPARE(after.owner, before.owner);
    QCOMPARE(after.group, before.group);
    QVERIFY(extendedAttributes(file) == attributes);
}

// Access never widens: the new file (and a copied back-up) has exactly the old file's ACL,
// whatever default ACL its folder hands new files, and a user the file refused is still
// refused, tried in a child dropped to that user.

void ReplaceAttributesTest::accessNotWidened_data()
{
    QTest::addColumn<bool>("defaultAcl");
    QTest::addColumn<bool>("ownAcl");
    QTest::addColumn<Backup>("backup");
    for (bool defaultAcl : {true, false})
        for (bool ownAcl : {false, true})
            for (Backup backup : {Backup::Off, Backup::Linked, Backup::Copied})
                QTest::addRow("%s, %s, %s",
                              defaultAcl ? "folder with a default ACL" : "no default ACL",
                              ownAcl ? "file with its own ACL" : "file without an ACL",
                              qPrintable(backupName(backup)))
                    << defaultAcl << ownAcl << backup;
}

void ReplaceAttributesTest::accessNotWidened()
{
    TESTSYSTEM_NEED(Facility::Acls);
    TESTSYSTEM_NEED(Facility::OtherUsers);
    QFETCH(bool, defaultAcl);
    QFETCH(bool, ownAcl);
    QFETCH(Backup, backup);
    constexpr uint other = 4321;
    const QString work = path("work");
    QVERIFY(QDir().mkpath(work + "/bak"));
    QVERIFY(testsystem::setMode(m_dir->path(), 0755));
    const QString file = work + "/secret.txt";
    QVERIFY(writeBytes(file, "secret abc\r\n"));
    QVERIFY(testsystem::setMode(file, 0640));
    if (ownAcl)
        QVERIFY(setfacl({QStringLiteral("-m"), QStringLiteral("u:daemon:r,g:adm:r"), file}));
    if (defaultAcl)
        for (const QString &folder : {work, work + "/bak"})
            QVERIFY(setfacl({QStringLiteral("-d"), QStringLiteral("-m"),
                             QStringLiteral("u:%1:rwx").arg(other), folder}));
    if (backup == Backup::Copied)
        QVERIFY(testsystem::hardLink(file, work + "/secret.other"));
    const auto attributes = extendedAttributes(file);
    QCOMPARE(attributes.count("system.posix_acl_access"), size_t(ownAcl ? 1 : 0));
    QVERIFY(!readableBy(other, file));

    const RunResult result = runReplace({work, {"secret.txt"}, "abc", "x", backup != Backup::Off});
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, 1);
    QCOMPARE(readBytes(file), QByteArray("secret x\r\n"));
    QStringList checked{file};
    if (backup != Backup::Off)
        checked << work + "/bak/secret.txt";
    for (const QString &now : checked) {
        const testsystem::Status st = testsystem::status(now);
        QVERIFY(st.ok);
        QCOMPARE(st.mode, 0640u);
        QVERIFY2(extendedAttributes(now) == attributes, qPrintable(now));
        QVERIFY2(!readableBy(other, now), qPrintable(now));
    }
}

// A copied back-up (the file has a second name, or bak is on another file system) has the
// file's owner, group and mode, as a linked one has by being the file.
void ReplaceAttributesTest::copiedBackupKeepsOwner_data()
{
    QTest::addColumn<bool>("otherVolume");
    QTest::newRow("second hard link") << false;
    QTest::newRow("bak on another file system") << true;
}

void ReplaceAttributesTest::copiedBackupKeepsOwner()
{
    TESTSYSTEM_NEED(Facility::PermissionBits);
    QFETCH(bool, otherVolume);
    const QString file = path("f.txt");
    QVERIFY(writeBytes(file, "f abc\r\n"));
    QVERIFY(testsystem::setOwner(file, 1234, 2345));
    QVERIFY(testsystem::setMode(file, 02640));
    if (otherVolume) {
        QString reason;
        if (!mountSmallVolume(path("volume"), 1024 * 1024, reason))
            QSKIP(qPrintable(reason));
        QVERIFY(QFile::link(path("volume"), path("bak")));
    } else {
        QVERIFY(testsystem::hardLink(file, path("f.other")));
    }
    const RunResult result = runReplace({m_dir->path(), {"f.txt"}, "abc", "x", true});
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, 1);
    QCOMPARE(readBytes(path("bak/f.txt")), QByteArray("f abc\r\n"));
    const testsystem::Status st = testsystem::status(path("bak/f.txt"));
    QVERIFY(st.ok);
    QVERIFY(st.inode != inode(file));
    QCOMPARE(st.owner, 1234u);
    QCOMPARE(st.group, 2345u);
    QCOMPARE(st.mode, 02640u);
}

// With the back-up ticked: a file with one name is backed up by a link (the very file read,
// nearly free); one with two names by a copy, which a later write through the other name does
// not reach; a symbolic link stays a link, its target rewritten (not on Windows, where symbolic
// links are for administrators).
void ReplaceAttributesTest::linksAndBackups()
{
    const bool symbolicLink = testsystem::missing(Facility::SymbolicLinks).isEmpty();
    QVERIFY(writeBytes(path("one.txt"), "one abc\r\n"));
    QVERIFY(writeBytes(path("two.txt"), "two abc\r\n"));
    QVERIFY(testsystem::hardLink(path("two.txt"), path("two.other")));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("real")));
    QStringList names{"one.txt", "two.txt"};
    if (symbolicLink) {
        QVERIFY(writeBytes(path("real/target.txt"), "linked abc\r\n"));
        QVERIFY(QFile::link(QStringLiteral("real/target.txt"), path("link.txt")));
        names << QStringLiteral("link.txt");
    }
    const quint64 oneInode = inode(path("one.txt"));

    const RunResult result = runReplace({m_dir->path(), names, "abc", "xyz", true});
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, names.size());

    QCOMPARE(readBytes(path("one.txt")), QByteArray("one xyz\r\n"));
    QCOMPARE(inode(path("bak/one.txt")), oneInode);

    QCOMPARE(readBytes(path("two.txt")), QByteArray("two xyz\r\n"));
    QCOMPARE(readBytes(path("bak/two.txt")), QByteArray("two abc\r\n"));
    QVERIFY(inode(path("bak/two.txt")) != inode(path("two.other")));
    QVERIFY(writeBytes(path("two.other"), "written later\n"));
    QCOMPARE(readBytes(path("bak/two.txt")), QByteArray("two abc\r\n"));

    if (symbolicLink) {
        QVERIFY(QFileInfo(path("link.txt")).isSymLink());
        QCOMPARE(QFile::symLinkTarget(path("link.txt")),
                 QFileInfo(path("real/target.txt")).absoluteFilePath());
        QCOMPARE(readBytes(path("real/target.txt")), QByteArray("linked xyz\r\n"));
        QVERIFY(!QFileInfo(path("bak/link.txt")).isSymLink());
        QCOMPARE(readBytes(path("bak/link.txt")), QByteArray("linked abc\r\n"));
    }
    QCOMPARE(temporaryFiles(m_dir->path()), QStringList());
    QCOMPARE(temporaryFiles(path("real")), QStringList());
    QCOMPARE(temporaryFiles(path("bak")), QStringList());
}

// A run killed between its back-up's rename and the target's leaves bak/<name> another name of
// the target. That is an earlier copy like any other: the next run replaces it, the target
// untouched by that, rather than refusing the file as its own back-up.
void ReplaceAttributesTest::backupLeftLinkedToTargetIsReplaced()
{
    QVERIFY(writeBytes(path("a.txt"), "abc\r\n"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("bak")));
    QVERIFY(testsystem::hardLink(path("a.txt"), path("bak/a.txt")));
    const RunResult result = runReplace({m_dir->path(), {"a.txt"}, "abc", "x", true});
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, 1);
    QCOMPARE(readBytes(path("a.txt")), QByteArray("x\r\n"));
    QCOMPARE(readBytes(path("bak/a.txt")), QByteArray("abc\r\n"));
    QVERIFY(inode(path("bak/a.txt")) != inode(path("a.txt")));
}

// bak on another mount of the same volume: the volumes agree, so a link is tried, and the
// system refuses it (EXDEV), as a file system that takes no links does. The back-up is then a
// copy, with the file's permissions, and the target is replaced all the same.
void ReplaceAttributesTest::backupCopiedWhereLinkRefused()
{
#ifdef Q_OS_WIN
    QSKIP("bind mounts are a Linux facility");
#else
    QVERIFY(writeBytes(path("a.txt"), "a abc\r\n"));
    QVERIFY(::chmod(encode(path("a.txt")).constData(), 0640) == 0);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("elsewhere")));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("bak")));
    if (::mount(encode(path("elsewhere")).constData(), encode(path("bak")).constData(), nullptr,
                MS_BIND, nullptr) != 0)
        QFAIL(qPrintable(QStringLiteral("cannot bind-mount (needs root): %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    m_mounts.append(path("bak"));
    struct stat folder, bak;
    QVERIFY(::stat(encode(m_dir->path()).constData(), &folder) == 0);
    QVERIFY(::stat(encode(path("bak")).constData(), &bak) == 0);
    QCOMPARE(bak.st_dev, folder.st_dev); // so the run links first
    QVERIFY(::link(encode(path("a.txt")).constData(), encode(path("bak/probe")).constData()) != 0);
    QCOMPARE(errno, EXDEV);
    const quint64 read = inode(path("a.txt"));

    const RunResult result = runReplace({m_dir->path(), {"a.txt"}, "abc", "xyz", true});
    QVERIFY2(result.listed.isEmpty(), qPrintable(describe(result.listed)));
    QCOMPARE(result.changedCount, 1);
    QCOMPARE(readBytes(path("a.txt")), QByteArray("a xyz\r\n"));
    QCOMPARE(readBytes(path("bak/a.txt")), QByteArray("a abc\r\n"));
    QCOMPARE(readBytes(path("elsewhere/a.txt")), QByteArray("a abc\r\n"));
    QVERIFY(inode(path("bak/a.txt")) != read); // a copy
    struct stat copy;
    QVERIFY(::stat(encode(path("bak/a.txt")).constData(), &copy) == 0);
    QCOMPARE(copy.st_mode & 07777, mode_t(0640));
    QCOMPARE(temporaryFiles(m_dir->path()), QStringList());
    QCOMPARE(temporaryFiles(path("bak")), QStringList());
#endif
}

QTEST_GUILESS_MAIN(ReplaceAttributesTest)
#include "tst_replaceattributes.moc"
