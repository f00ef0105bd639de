// The four target list operations without a window.
#include "core/targets/targetlist.h"

#include <QSet>
#include <QTest>

using namespace zembrit;

namespace
{
// Names the target list call that a data row runs; operations() switches on it.
enum class Op { AddSelected, AddAll, RemoveSelected, Clear };

// Marks the names given in `selected` in a list of names.
QList<bool> flags(const QStringList &names, const QStringList &selected)
{
    // Goes by name, not by position, so a repeated name is marked at each place: {"x", "x"} with
    // {"x"} selected gives {true, true}.
    QList<bool> result;
    for (const QString &name : names)
        result.append(selected.contains(name));
    return result;
}
} // namespace

// Lets addColumn and QFETCH carry an Op through QVariant. The macro specializes a Qt template, so
// it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Op)

class TestTargetList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void operations_data();
    void operations();
};

void TestTargetList::operations_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("filesSelected");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QStringList>("targetsSelected");
    QTest::addColumn<QStringList>("passing"); // names the filter lets in; "*" lets in all
    QTest::addColumn<QString>("failing");     // the filter fails at this name
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("expectedSelected");
    QTest::addColumn<QStringList>("asked"); // names the filter was asked about, in order
    QTest::addColumn<bool>("filterFailed");

    const QStringList abc{"a.txt", "b.txt", "c.txt"};
    const QStringList all{"*"};
    const QStringList none;

    QTest::newRow("add selected: nothing selected")
        << Op::AddSelected << abc << none << QStringList{"z"} << none << all << QString()
        << QStringList{"z"} << none << none << false;
    // b.txt is already a target, so it keeps its place and the filter is not asked about it; a.txt
    // and c.txt go behind it, which gives b, a, c.
    QTest::newRow("add selected: listed name skipped, others appended in order")
        << Op::AddSelected << abc << abc << QStringList{"b.txt"} << none << all << QString()
        << QStringList{"b.txt", "a.txt", "c.txt"} << none << QStringList{"a.txt", "c.txt"} << false;
    QTest::newRow("add selected: twice adds nothing, filter not asked")
        << Op::AddSelected << abc << QStringList{"a.txt", "c.txt"} << QStringList{"a.txt", "c.txt"}
        << none << all << QString() << QStringList{"a.txt", "c.txt"} << none << none << false;
    // A refused name still counts as asked, so b.asp is in the last list but not in the expected
    // targets.
    QTest::newRow("add selected: filter keeps b.asp out")
        << Op::AddSelected << QStringList{"a.txt", "b.asp"} << QStringList{"a.txt", "b.asp"} << none
        << none << QStringList{"a.txt"} << QString() << QStringList{"a.txt"} << none
        << QStringList{"a.txt", "b.asp"} << false;
    // Only a.txt is a target beforehand. A.txt differs from it in case, so it is asked about and
    // appended.
    QTest::newRow("add selected: exact comparison, case counts")
        << Op::AddSelected << QStringList{"A.txt", "a.txt"} << QStringList{"A.txt", "a.txt"}
        << QStringList{"a.txt"} << none << all << QString() << QStringList{"a.txt", "A.txt"} << none
        << QStringList{"A.txt"} << false;
    // Both copies are selected. The first x is accepted and is then a listed name, so the second
    // is skipped without a question: asked holds one x.
    QTest::newRow("add selected: same name twice enters once")
        << Op::AddSelected << QStringList{"x", "x"} << QStringList{"x"} << none << none << all
        << QString() << QStringList{"x"} << none << QStringList{"x"} << false;
    // Here nothing passes. The first x is refused and so never gets listed, and the second copy is
    // asked about again: asked holds x twice. A refusal is not a failure, so the flag stays false.
    QTest::newRow("add selected: refused name is asked afresh")
        << Op::AddSelected << QStringList{"x", "x"} << QStringList{"x"} << none << none << none
        << QString() << none << none << QStringList{"x", "x"} << false;
    QTest::newRow("add selected: target selection kept")
        << Op::AddSelected << abc << QStringList{"c.txt"} << QStringList{"p", "q"}
        << QStringList{"p"} << all << QString() << QStringList{"p", "q", "c.txt"}
        << QStringList{"p"} << QStringList{"c.txt"} << false;
    // a.txt is accepted, then the filter fails at b.txt. The names up to there stay, z and a.txt,
    // and c.txt is not asked about.
    QTest::newRow("add selected: filter failure keeps what came before")
        << Op::AddSelected << abc << abc << QStringList{"z"} << none << all << "b.txt"
        << QStringList{"z", "a.txt"} << none << QStringList{"a.txt", "b.txt"} << true;

    // The selected b.txt has no bearing here. z is not in the file list and drops out, c.txt loses
    // its selection, and c.txt is asked about although it was a target before.
    QTest::newRow("add all: rebuilt in file-list order")
        << Op::AddAll << abc << QStringList{"b.txt"} << QStringList{"c.txt", "z"}
        << QStringList{"c.txt"} << all << QString() << abc << none << abc << false;
    QTest::newRow("add all: filtered")
        << Op::AddAll << QStringList{"a.asp", "b.txt", "c.htm", "README"} << none << none << none
        << QStringList{"b.txt", "c.htm"} << QString() << QStringList{"b.txt", "c.htm"} << none
        << QStringList{"a.asp", "b.txt", "c.htm", "README"} << false;
    // An emptied list with the failure flag false: refusing each name is a valid result, unlike
    // the failure row below, which keeps the old list.
    QTest::newRow("add all: nothing passes empties the list")
        << Op::AddAll << abc << none << QStringList{"z"} << none << none << QString() << none
        << none << abc << false;
    QTest::newRow("add all: same name twice enters once, asked once")
        << Op::AddAll << QStringList{"x", "y", "x"} << none << none << none << all << QString()
        << QStringList{"x", "y"} << none << QStringList{"x", "y"} << false;
    QTest::newRow("add all: empty file list")
        << Op::AddAll << none << none << QStringList{"z"} << none << all << QString() << none
        << none << none << false;
    // Unlike add selected, a failure here gives back the old list whole, with y still selected.
    QTest::newRow("add all: filter failure leaves the old list")
        << Op::AddAll << abc << none << QStringList{"z", "y"} << QStringList{"y"} << all << "a.txt"
        << QStringList{"z", "y"} << QStringList{"y"} << QStringList{"a.txt"} << true;

    const QStringList five{"a", "b", "c", "d", "e"};
    // Removing a, c and d leaves b and e in their old order, both unselected. The file columns are
    // filled in but play no part.
    QTest::newRow("remove selected: three of five")
        << Op::RemoveSelected << abc << abc << five << QStringList{"a", "c", "d"} << all
        << QString() << QStringList{"b", "e"} << none << none << false;
    QTest::newRow("remove selected: nothing selected")
        << Op::RemoveSelected << abc << abc << five << none << all << QString() << five << none
        << none << false;
    QTest::newRow("remove selected: all selected")
        << Op::RemoveSelected << abc << none << five << five << all << QString() << none << none
        << none << false;
    QTest::newRow("remove selected: empty list")
        << Op::RemoveSelected << abc << none << none << none << all << QString() << none << none
        << none << false;

    QTest::newRow("clear") << Op::Clear << abc << abc << five << QStringList{"b"} << all
                           << QString() << none << none << none << false;
    QTest::newRow("clear: empty list") << Op::Clear << abc << none << none << none << all
                                       << QString() << none << none << none << false;
}

void TestTargetList::operations()
{
    QFETCH(Op, op);
    QFETCH(QStringList, files);
    QFETCH(QStringList, filesSelected);
    QFETCH(QStringList, targets);
    QFETCH(QStringList, targetsSelected);
    QFETCH(QStringList, passing);
    QFETCH(QString, failing);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, expectedSelected);
    QFETCH(QStringList, asked);
    QFETCH(bool, filterFailed);

    QStringList askedNames;
    // Stands in for the filter list: no value means the filter failed, 1 lets the name in, 0 keeps
    // it out. The name is noted before the answer is chosen, so a failing name appears in asked as
    // well.
    const FilterCallback filter = [&](const QString &name) -> std::optional<quint8> {
        askedNames.append(name);
        // Tested before passing, so the failing name wins even where "*" lets in all.
        if (name == failing)
            return std::nullopt;
        return passing.contains(QStringLiteral("*")) || passing.contains(name) ? 1 : 0;
    };
    const NameList fileList{files, flags(files, filesSelected)};
    const NameList targetList{targets, flags(targets, targetsSelected)};

    TargetResult result;
    switch (op) {
    case Op::AddSelected:
        result = targets::addSelected(fileList, targetList, filter);
        break;
    case Op::AddAll:
        // Takes the bare names rather than fileList, so the file selection cannot affect the
        // result.
        result = targets::addAll(files, targetList, filter);
        break;
    case Op::RemoveSelected:
        // Removing and clearing take no filter and return just a list: filterFailed keeps the
        // value TargetResult starts with, and askedNames stays empty.
        result.targets = targets::removeSelected(targetList);
        break;
    case Op::Clear:
        result.targets = targets::clear();
        break;
    }
    QCOMPARE(result.targets.names, expected);
    // Comparing whole lists also demands one flag for each name, so names and selection cannot
    // drift apart.
    QCOMPARE(result.targets.selected, flags(expected, expectedSelected));
    QCOMPARE(askedNames, asked);
    QCOMPARE(result.filterFailed, filterFailed);
}

QTEST_GUILESS_MAIN(TestTargetList)
#include "tst_targetlist.moc"
