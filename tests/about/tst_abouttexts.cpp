// The texts of the About dialog, without a window.
#include "ui/about/abouttexts.h"

#include <QtTest>

using namespace zembrit;

class AboutTextsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void versionLine_data();
    void versionLine();
    void linkTexts();
};

void AboutTextsTest::versionLine_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("expected");
    QTest::newRow("this program") << 1 << 0 << 2 << QStringLiteral("版本 1.0.2");
    QTest::newRow("several digits") << 12 << 30 << 405 << QStringLiteral("版本 12.30.405");
    QTest::newRow("all zero") << 0 << 0 << 0 << QStringLiteral("版本 0.0.0");
}

void AboutTextsTest::versionLine()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(QString, expected);
    ProgramVersion version;
    version.major = major;
    version.minor = minor;
    version.revision = revision;
    QCOMPARE(zembrit::versionLine(version), expected);
}

void AboutTextsTest::linkTexts()
{
    // The program's own version is 1.0.0.2: the revision is the fourth field.
    QCOMPARE(zembrit::versionLine(programVersion()), QStringLiteral("版本 1.0.2"));

    const QString address = mailAddress();
    QVERIFY(address.contains(u'@'));
    QVERIFY(!address.contains(u' '));
    QCOMPARE(mailLabelText(), QStringLiteral("E-mail:") + address);
    QCOMPARE(mailTarget(), QStringLiteral("mailto:") + address);

    // The home page opens exactly as it is shown, so it must be a valid web address.
    const QUrl home(homePageAddress(), QUrl::StrictMode);
    QVERIFY(home.isValid());
    QCOMPARE(home.scheme(), QStringLiteral("http"));
    QVERIFY(!home.host().isEmpty());

    QVERIFY(!creditLine().isEmpty());
    QVERIFY(!creditLine().contains(u'\n'));
}

QTEST_APPLESS_MAIN(AboutTextsTest)
#include "tst_abouttexts.moc"
