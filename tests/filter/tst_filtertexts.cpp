// The texts of the filter list and its dialog, compared letter for letter: the dialog's title,
// what a failed filter list file says, and the input box and refusals of Add.
#include "texts/filtertexts.h"

#include <QTest>

using namespace zembrit;

// Compares the results of the text functions with literal strings, so that one changed blank,
// colon or exclamation mark fails the test. The file error texts run through a table with one row
// for each failed step, while the dialog and Add texts are checked in a single pass. No dialog or
// file is opened here.
class TestFilterTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void errorTexts_data();
    void errorTexts();
    void addTexts();
};

void TestFilterTexts::errorTexts_data()
{
    // The step travels as an int, a type a test table takes as it is, and errorTexts() casts it
    // back.
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("text");
    QTest::newRow("create") << int(FilterFileError::Step::Create)
                            << QStringLiteral("无法创建过滤文件 /p/zembrit.dat：Is a directory");
    QTest::newRow("read") << int(FilterFileError::Step::Read)
                          << QStringLiteral("无法读取过滤文件 /p/zembrit.dat：Is a directory");
    QTest::newRow("write") << int(FilterFileError::Step::Write)
                           << QStringLiteral("无法保存过滤文件 /p/zembrit.dat：Is a directory");
}

void TestFilterTexts::errorTexts()
{
    QFETCH(int, step);
    QFETCH(QString, text);
    const FilterFileError error{FilterFileError::Step(step), QStringLiteral("/p/zembrit.dat"),
                                QStringLiteral("Is a directory")};
    QCOMPARE(filterFileErrorText(error), text);
}

void TestFilterTexts::addTexts()
{
    QCOMPARE(filterDialogTitle(), QStringLiteral("过滤文件"));
    QCOMPARE(addPrompt(), QStringLiteral("输入扩展名，例如 *.html"));
    QCOMPARE(addTitle(), QStringLiteral("添加过滤"));
    QCOMPARE(addDefaultText(), QStringLiteral("*."));
    QCOMPARE(duplicateEntryText(QStringLiteral(" *.txt")), QStringLiteral("已有扩展名  *.txt !"));
    QCOMPARE(invalidEntryText(QStringLiteral("txt")), QStringLiteral("输入的扩展名 txt 无效!"));
    // The three typed blanks stay in the text: with the one before and the one after the entry,
    // five stand in a row.
    QCOMPARE(invalidEntryText(QStringLiteral("   ")), QStringLiteral("输入的扩展名     无效!"));
}

QTEST_GUILESS_MAIN(TestFilterTexts)
#include "tst_filtertexts.moc"
