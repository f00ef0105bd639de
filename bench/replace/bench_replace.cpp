// Corpora, the core run, a read-and-rewrite baseline and the check of results, for
// run_bench.py.
//   bench_replace corpus many|many-gb18030|many-cp1252|dense|big|gb18030|cp1252 <dir>
//   bench_replace run <dir> <find> <replacement> [backup]
//   bench_replace baseline <dir>
//   bench_replace check <original dir> <result dir> <find> <replacement> crlf|keep [encoding]
//   bench_replace checkbak <original dir> <result dir>
//   bench_replace outcomes <dir> <find> <replacement>   (each file: kind problem encoding name)
#include "core/run/rewrite.h"
#include "core/run/run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstdio>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zembrit;

namespace
{

// The corpora hold this word in mixed case. The run and check modes take their find text from the
// command line, so they meet these matches only when they are given the same word.
const char *const findText = "Widget";

// Makes pseudo-random text from a seed. All methods draw from the one engine, so a call to below()
// that is added, dropped or moved changes all the text made after it.
class Writer
{
public:
    explicit Writer(quint64 seed) : m_random(seed) {}

    // A number from 0 to n - 1; n must be above zero, since it is the divisor. The plain remainder
    // is used because the results of the standard distributions may differ between libraries,
    // while the engine's numbers are fixed by the standard.
    int below(int n) { return int(m_random() % quint64(n)); }

    // The find text in mixed case.
    QByteArray match()
    {
        QByteArray word(findText);
        for (char &c : word)
            c = below(2) ? char(std::toupper(c)) : char(std::tolower(c));
        return word;
    }

    // One line of about `length` bytes, text-like or HTML-like, with some Chinese.
    QByteArray line(int length, bool html)
    {
        // None of these words contains the find text, so occurrences come only from match() and
        // their number can be steered.
        static const char *const words[] = {
            "the",     "of",      "and",     "to",      "in",       "is",     "that",   "for",
            "it",      "as",      "was",     "with",    "be",       "by",     "on",     "not",
            "he",      "this",    "are",     "or",      "his",      "from",   "at",     "which",
            "but",     "have",    "an",      "had",     "they",     "you",    "were",   "their",
            "one",     "all",     "we",      "can",     "her",      "has",    "there",  "been",
            "if",      "more",    "when",    "will",    "would",    "who",    "so",     "no",
            "file",    "text",    "replace", "window",  "folder",   "backup", "value",  "system",
            "number",  "program", "list",    "order",   "table",    "report", "market", "history",
            "weather", "garden",  "station", "morning", "question", "letter"};
        static const char *const chinese[] = {"文件", "替换", "目录", "内容", "备份",
                                              "列表", "中文", "系统", "程序", "数据"};
        QByteArray out;
        if (html)
            out += below(2) ? "<p class=\"c" + QByteArray::number(below(9)) + "\">" : "<li>";
        // Counts bytes, not characters: a Chinese word here adds 6 bytes in UTF-8. The last word
        // and its separator may carry the line past `length`.
        while (out.size() < length) {
            if (below(12) == 0)
                out += chinese[below(int(std::size(chinese)))];
            else
                out += words[below(int(std::size(words)))];
            out += below(9) == 0 ? ", " : " ";
        }
        if (html)
            out += "</p>";
        return out;
    }

    // A file of about `size` bytes with `matches` occurrences of the find text.
    QByteArray file(int size, int matches, bool html, bool crlf, bool finalLineEnd)
    {
        QByteArray out;
        std::vector<int> at; // byte offsets where a match goes
        // The max keeps below() from dividing by zero when size is 0.
        for (int i = 0; i < matches; ++i)
            at.push_back(below(std::max(size, 1)));
        // The loop below walks the offsets with one index that only moves forward, so they have to
        // be in rising order.
        std::sort(at.begin(), at.end());
        size_t next = 0;
        while (out.size() < size) {
            QByteArray text = line(20 + below(100), html);
            // Takes the offsets that fall inside this line. Each insertion lengthens the text, so
            // the bound is worked out afresh and may draw in a further offset.
            while (next < at.size() && at[next] <= out.size() + text.size()) {
                // Turns the file offset into one within the line and goes back to the nearest
                // space, so the match lands between words: offset 5 in "the file " finds the space
                // at 3 and inserts at 4, giving "the Widget file ". An offset on the LF of a CRLF
                // comes out as -1 on the next line; it is raised to 0 because lastIndexOf counts a
                // negative start from the end.
                const int cut = text.lastIndexOf(' ', std::max(0, at[next] - int(out.size())));
                text.insert(cut < 0 ? 0 : cut + 1, match() + " ");
                ++next;
            }
            out += text;
            out += crlf ? "\r\n" : "\n";
        }
        // Both bytes of a CRLF go, so that no lone CR is left at the end.
        if (!finalLineEnd)
            out.chop(crlf ? 2 : 1);
        return out;
    }

private:
    std::mt19937_64 m_random;
};

// The UTF-8 text in a legacy encoding: Chinese text in GB18030; for Windows-1252 the same text
// with its Chinese words swapped for accented ones and curly quotes.
bool legacyText(QByteArray &bytes, const QByteArray &kind)
{
    QString text = QString::fromUtf8(bytes);
    // Windows-1252 has no Chinese characters, so without this swap the encoder would report an
    // error.
    if (kind == "cp1252") {
        for (const char *word :
             {"文件", "替换", "目录", "内容", "备份", "列表", "中文", "系统", "程序", "数据"})
            text.replace(QString::fromUtf8(word), QStringLiteral("“café” à l’été"));
    }
    // Any kind but gb18030 ends up as Windows-1252, while only cp1252 gets the swap above. A
    // misspelt kind therefore fails as soon as a Chinese word turns up.
    QStringEncoder encoder(kind == "gb18030" ? "GB18030" : "windows-1252");
    bytes = encoder.encode(text);
    // The encoder remembers a character it could not convert, so the caller can give up instead of
    // saving a corpus with substitutes in it.
    return !encoder.hasError();
}

bool save(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns 0 when the corpus is written, 1 when a file or an encoding fails and 2 for an unknown
// kind. The directory is made first and not emptied, so older files under other names stay and are
// listed by later modes.
int makeCorpus(const QString &kind, const QString &dir)
{
    QDir().mkpath(dir);
    const bool many = kind.startsWith("many");
    // Fixed seeds, so a kind starts from the same random sequence in each run. The three kinds of
    // one big file share seed 3 and the same file() arguments, so their text begins alike before
    // it is encoded.
    Writer w(many ? 1 : kind == "dense" ? 2 : 3);
    if (many) {
        // many-gb18030 and many-cp1252: the same files in that encoding (see legacyText).
        const QByteArray encoding = kind.mid(5).toLatin1();
        for (int i = 0; i < 20000; ++i) {
            const bool html = w.below(2);
            // Sizes run from 1024 to 65535 bytes. About one file in twenty gets 1 to 3 matches,
            // about 1000 of the 20000; three in ten use CRLF and one in ten lacks the final line
            // end.
            QByteArray bytes =
                w.file(1024 + w.below(63 * 1024), w.below(20) == 0 ? 1 + w.below(3) : 0, html,
                       w.below(10) < 3, w.below(10) != 0);
            if (!encoding.isEmpty() && !legacyText(bytes, encoding))
                return 1;
            if (!save(QStringLiteral("%1/f%2.%3")
                          .arg(dir)
                          .arg(i, 5, 10, QLatin1Char('0'))
                          .arg(html ? "html" : "txt"),
                      bytes))
                return 1;
        }
    } else if (kind == "dense") {
        for (int i = 0; i < 2000; ++i) {
            const bool html = w.below(2);
            // 180 to 200 matches in 50 KB, which is one per 256 to 284 bytes, so here nearly all
            // the files' lines are near a replacement.
            const QByteArray bytes =
                w.file(50 * 1024, 180 + w.below(21), html, w.below(10) < 3, w.below(10) != 0);
            if (!save(QStringLiteral("%1/d%2.%3")
                          .arg(dir)
                          .arg(i, 4, 10, QLatin1Char('0'))
                          .arg(html ? "html" : "txt"),
                      bytes))
                return 1;
        }
    } else if (kind == "big") {
        QFile file(dir + QStringLiteral("/big.txt"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        const qint64 total = 210LL * 1024 * 1024;
        // Parts of about 1 MB are added until the total is reached, so the file may run over by up
        // to one part. Each part ends with a line end, which keeps two parts from sharing a line.
        while (file.size() < total) {
            const QByteArray part = w.file(1024 * 1024, 300, false, false, true); // one per ~3.5 KB
            file.write(part);
        }
    } else if (kind == "gb18030" || kind == "cp1252") {
        // One big file in a legacy encoding (see legacyText).
        QFile file(dir + QStringLiteral("/%1.txt").arg(kind));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        const qint64 total = 120LL * 1024 * 1024;
        while (file.size() < total) {
            QByteArray bytes = w.file(1024 * 1024, 300, false, false, true);
            if (!legacyText(bytes, kind.toLatin1()))
                return 1;
            file.write(bytes);
        }
    } else {
        return 2;
    }
    return 0;
}

// Bare names without the path, sorted. Hidden files and subdirectories are left out, so back-ups
// in bak are not taken for results.
QStringList filesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Gives 0 when stat fails, so a file that has gone missing since the first look counts as
// different.
quint64 inodeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// The highest resident size in the whole life of the process, not of the timed part alone; Linux
// gives it in kilobytes.
long peakKb()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Checks the core's own count by inode: a file swapped for a new one by renaming gets another
// inode, one written in place keeps its own. Status 0 needs both counts to agree and no file
// listed with a problem. The inodes are read outside the timed part.
int runCore(const QString &dir, const QString &find, const QString &replacement, bool backUp)
{
    const QStringList names = filesOf(dir);
    QHash<QString, quint64> before;
    for (const QString &name : names)
        before.insert(name, inodeOf(dir + u'/' + name));
    QElapsedTimer timer;
    timer.start();
    // The values follow the order of the request's fields. Find and replacement have the same
    // type, so swapping them would still compile.
    const RunResult result = runReplace({dir, names, find, replacement, backUp});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    int replaced = 0;
    for (const QString &name : names)
        replaced += inodeOf(dir + u'/' + name) != before.value(name) ? 1 : 0;
    std::printf("seconds=%.4f changed=%d replaced_files=%d problems=%d peak_kb=%ld\n", seconds,
                result.changedCount, replaced, int(result.listed.size()), peakKb());
    return replaced == result.changedCount && result.listed.isEmpty() ? 0 : 1;
}

// Every file of dir through one run, back-up off, and what became of each, for
// bench/encodings/corpus_check.py.
int printOutcomes(const QString &dir, const QString &find, const QString &replacement)
{
    runReplace({dir, filesOf(dir), find, replacement, false},
               whenFileDone([](const QString &name, const FileOutcome &outcome) {
                   // Kind and problem go out as the numbers of their enums, so renumbering those
                   // changes this output. The dash keeps four fields on the line when there is no
                   // encoding, and the name comes last because it may hold spaces.
                   std::printf("%d %d %s %s\n", int(outcome.kind), int(outcome.problem),
                               outcome.encoding.isEmpty() ? "-" : qPrintable(outcome.encoding),
                               qPrintable(name));
               }));
    return 0;
}

// The least work that still reads and writes every byte, as a yardstick for runCore. The files
// keep their content and inode, and nothing is synced to disk. Listing the directory falls inside
// the timed part.
int runBaseline(const QString &dir)
{
    std::vector<char> buffer(1 << 20);
    QElapsedTimer timer;
    timer.start();
    for (const QString &name : filesOf(dir)) {
        const int fd = ::open(QFile::encodeName(dir + u'/' + name).constData(), O_RDWR);
        if (fd < 0)
            return 1;
        // Every byte read, then written back where it was.
        off_t offset = 0;
        ssize_t got;
        // The offset is passed explicitly, so the write goes over exactly the bytes just read
        // without a seek in between.
        while ((got = ::pread(fd, buffer.data(), buffer.size(), offset)) > 0) {
            if (::pwrite(fd, buffer.data(), size_t(got), offset) != got)
                return 1;
            offset += got;
        }
        ::close(fd);
    }
    std::printf("seconds=%.4f peak_kb=%ld\n", double(timer.nsecsElapsed()) / 1e9, peakKb());
    return 0;
}

// Gives each line exactly one CRLF, including a last line without an end: "a\nb\r\nc" becomes
// "a\r\nb\r\nc\r\n". Empty text stays empty. It works on encoded bytes, which suits UTF-8, GB18030
// and Windows-1252, where the byte 0x0A is a line feed and nothing else; UTF-16 would be damaged.
QByteArray crlf(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 20);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype lf = text.indexOf('\n', start);
        const qsizetype end = lf < 0 ? text.size() : lf;
        qsizetype lineEnd = end;
        // Drops only the one CR that belongs to this LF. The test against start keeps an empty
        // line from looking back into the line before it.
        if (lf >= 0 && lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;
        out.append(text.constData() + start, lineEnd - start);
        out.append("\r\n");
        start = lf < 0 ? text.size() : lf + 1;
    }
    return out;
}

// Every file: no case-blind occurrence left (by Qt's own comparison), the content as expected,
// and a file without a match byte for byte the same.
int check(const QString &origDir, const QString &resultDir, const QString &find,
          const QString &replacement, bool normalizeLineEnds, const QByteArray &encoding)
{
    int changed = 0;
    int bad = 0;
    for (const QString &name : filesOf(origDir)) {
        QFile a(origDir + u'/' + name), b(resultDir + u'/' + name);
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) {
            ++bad;
            continue;
        }
        const QByteArray original = a.readAll();
        const QByteArray result = b.readAll();
        // Decoders keep state between calls, so each file gets a new one and a sequence cut off at
        // the end of one file cannot spill into the next.
        QStringDecoder decoder(encoding.constData());
        const QString originalText = decoder.decode(original);
        const bool holds = originalText.contains(find, Qt::CaseInsensitive);
        // Compared as raw bytes, so even a changed line end counts as bad in a file without a
        // match.
        if (!holds) {
            bad += result == original ? 0 : 1;
            continue;
        }
        ++changed;
        QString expected = originalText;
        expected.replace(find, replacement, Qt::CaseInsensitive);
        QStringEncoder encoder(encoding.constData());
        QByteArray expectedBytes = encoder.encode(expected);
        if (normalizeLineEnds)
            expectedBytes = crlf(expectedBytes);
        QStringDecoder again(encoding.constData());
        // The second test also fails a result that equals the expected bytes but still holds the
        // find text. The replacement must therefore not contain it in any case: Widget replaced
        // with widgets would be bad in each file that has a match.
        if (result != expectedBytes ||
            QString(again.decode(result)).contains(find, Qt::CaseInsensitive)) {
            // Names at most three files, while the count goes on.
            if (bad < 3)
                std::fprintf(stderr, "mismatch: %s\n", qPrintable(name));
            ++bad;
        }
    }
    std::printf("checked changed=%d bad=%d\n", changed, bad);
    return bad == 0 ? 0 : 1;
}

// Every back-up in bak is its file's original, byte for byte, and every changed file has one.
int checkBackups(const QString &origDir, const QString &resultDir)
{
    int backups = 0;
    int bad = 0;
    for (const QString &name : filesOf(origDir)) {
        QFile a(origDir + u'/' + name), r(resultDir + u'/' + name),
            b(resultDir + QStringLiteral("/bak/") + name);
        // Unlike in check(), an unreadable original or result ends the whole check at once,
        // without the summary line.
        if (!a.open(QIODevice::ReadOnly) || !r.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray original = a.readAll();
        const bool changed = r.readAll() != original;
        // A missing back-up is wrong only when the file was changed.
        if (!b.open(QIODevice::ReadOnly)) {
            bad += changed ? 1 : 0;
            continue;
        }
        ++backups;
        // A back-up of an unchanged file is compared and counted too.
        bad += b.readAll() == original ? 0 : 1;
    }
    std::printf("checked backups=%d bad=%d\n", backups, bad);
    return bad == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (args.size() == 3 && args[0] == "corpus")
        return makeCorpus(args[1], args[2]);
    // A fifth word other than "backup" is accepted and means no back-up.
    if ((args.size() == 4 || args.size() == 5) && args[0] == "run")
        return runCore(args[1], args[2], args[3], args.size() == 5 && args[4] == "backup");
    if (args.size() == 4 && args[0] == "outcomes")
        return printOutcomes(args[1], args[2], args[3]);
    if (args.size() == 2 && args[0] == "baseline")
        return runBaseline(args[1]);
    // Any word but "crlf" here acts as keep. Without an encoding the files are read as UTF-8.
    if ((args.size() == 6 || args.size() == 7) && args[0] == "check")
        return check(args[1], args[2], args[3], args[4], args[5] == "crlf",
                     args.size() == 7 ? args[6].toLatin1() : QByteArray("UTF-8"));
    if (args.size() == 3 && args[0] == "checkbak")
        return checkBackups(args[1], args[2]);
    std::fprintf(stderr, "usage: see the top of bench_replace.cpp\n");
    return 2;
}
