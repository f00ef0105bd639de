// The texts of the About dialog, without a window.
#include "gui/about/abouttexts.h"

#include <QtTest>

using namespace zembrit;

// Checks the dialog's strings by exact comparison, in two table-driven tests. Qt Test runs each
// test slot once per row of the _data slot that shares its name. versionLine() feeds made-up
// numbers to the formatter, while texts() compares strings that its table has already fetched.
class AboutTextsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void versionLine_data();
    void versionLine();
    void texts_data();
    void texts();
};

void AboutTextsTest::versionLine_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("expected");
    QTest::newRow("this program") << 1 << 0 << 2 << QStringLiteral("版本 1.0.2");
    // Parts of several digits come out whole, with no padding or grouping: 405 stays 405.
    QTest::newRow("several digits") << 12 << 30 << 405 << QStringLiteral("版本 12.30.405");
    // Zero parts are still written, not dropped.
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
    // The qualifier is needed: inside this class a plain versionLine means the test slot, which
    // hides the namespace's function.
    QCOMPARE(zembrit::versionLine(version), expected);
}

void AboutTextsTest::texts_data()
{
    // Values are streamed in column order, the program's string first, so a failure reports it as
    // the actual one.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("title") << aboutTitle() << QStringLiteral("关于");
    QTest::newRow("program title") << programTitle() << QStringLiteral("Zembrit");
    QTest::newRow("OK button") << okCaption() << QStringLiteral("确定");
    // The program's own version is 1.0.0.2: the revision is the fourth field.
    QTest::newRow("version line") << zembrit::versionLine(programVersion())
                                  << QStringLiteral("版本 1.0.2");
    QTest::newRow("credit line") << creditLine() << QStringLiteral("作者：Zembrit 开发组");
    // The home page opens exactly as it is shown.
    QTest::newRow("home page") << homePageAddress() << QStringLiteral("http://zembrit.test/");
    QTest::newRow("e-mail label") << mailLabelText() << QStringLiteral("E-mail:me@zembrit.test");
    QTest::newRow("e-mail target") << mailTarget() << QStringLiteral("mailto:me@zembrit.test");
    QTest::newRow("home page tool tip")
        << homePageToolTip() << QStringLiteral("点击这里访问我的主页");
    QTest::newRow("e-mail tool tip") << mailToolTip() << QStringLiteral("点击这里给我发E-mail");
    // The target must appear in the message unchanged, mailto: included.
    QTest::newRow("no program to open a link")
        << linkOpenErrorText(QStringLiteral("mailto:me@zembrit.test"))
        << QStringLiteral("无法打开 mailto:me@zembrit.test：没有找到能打开它的程序。");
}

void AboutTextsTest::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// No application object is created, so the text functions have to work without one.
QTEST_APPLESS_MAIN(AboutTextsTest)
#include "tst_abouttexts.moc"
