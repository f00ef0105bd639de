#include "core/run/rewrite.h"

#include "core/files/contentdigest.h"
#include "core/files/testhooks.h"
#include "core/search/textstream.h"
#include "core/text/charsetpolicy.h"
#include "core/text/codec.h"

#include <algorithm>
#include <optional>

namespace zembrit
{

using Problem = FileOutcome::Problem;

namespace
{

// Reads along while the reader decides: the text, for whether it changes, and, for a file in a
// legacy encoding, its bytes, for where an ASCII-only find text occurs in them.
class Scan final : public TextWatcher
{
public:
    explicit Scan(const CaseBlindPattern &pattern) : m_pattern(pattern) {}

    void restart() override { m_stream.emplace(m_pattern); }
    FileOutcome take(const char *data, qsizetype size, bool atEnd) override
    {
        m_stream->feed(data, size, atEnd);
        return FileOutcome();
    }
    bool lookAtBytes(const char *data, qsizetype size, bool atEnd) override;
    // A file in a legacy encoding whose bytes hold no match of an ASCII-only find text holds
    // none in its text either: it stays as it is, whatever its encoding, and is not decoded.
    bool worthDeciding() override { return anywhere; }

    bool changes() const { return m_stream && m_stream->changes(); }

    // Where an ASCII-only find text occurs in the bytes: anywhere, and right after a byte beyond
    // ASCII (there it might be the second byte of a two-byte character). Any other find text
    // might be anywhere.
    bool anywhere = false;
    bool afterHighByte = false;

private:
    void look(const char *from, const char *end, bool byteBefore);

    const CaseBlindPattern &m_pattern;
    std::optional<TextStream> m_stream;
    // The last bytes of the block before: matches that begin there, or at the new block's
    // start, are looked for in them and the new block's first bytes, each with its byte before.
    QByteArray m_joint;
};

bool Scan::lookAtBytes(const char *data, qsizetype size, bool)
{
    if (!m_pattern.matchesAsciiOnly()) {
        anywhere = afterHighByte = true;
        return false;
    }
    const qsizetype length = m_pattern.length(); // an ASCII match: one byte a code point
    if (!m_joint.isEmpty()) {
        m_joint.append(data, std::min(size, length));
        look(m_joint.constData() + 1, m_joint.constData() + m_joint.size(), true);
    }
    look(data, data + size, false);
    const qsizetype kept = std::min(size, length);
    m_joint = QByteArray(data + size - kept, kept);
    return !afterHighByte; // nothing more to learn
}

// Each match, with the byte before it unless it starts the file (no byte there) or a block (its
// byte before is looked at with the joint).
void Scan::look(const char *from, const char *end, bool byteBefore)
{
    const char *matchEnd = nullptr;
    for (const char *at = m_pattern.find(from, end, matchEnd); at < end;
         at = m_pattern.find(at + 1, end, matchEnd)) {
        if (!m_pattern.matchesBytesAt(at, end))
            continue; // bytes that merely looked like the UTF-8 of a match
        anywhere = true;
        if ((at > from || byteBefore) && (static_cast<unsigned char>(at[-1]) & 0x80) != 0)
            afterHighByte = true;
    }
}

bool isAscii(const QByteArray &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

} // namespace

Rewriter::Rewriter(const QString &findText, const QString &replacementText,
                   const RewriteOptions &options)
    : m_pattern(findText, replacementText), m_options(options)
{
}

Rewriter::~Rewriter() = default;

bool Rewriter::matchesNothing() const
{
    return m_pattern.isEmpty() || m_pattern.holdsLineEnd();
}

namespace
{

// Left alone for what its encoding cannot say for sure, named in the outcome.
FileOutcome leftForEncoding(Problem problem, const TextCodec &codec)
{
    FileOutcome outcome = FileOutcome::skipped(problem);
    outcome.encoding = QString::fromLatin1(codec.name());
    return outcome;
}

} // namespace

// What the first reading settles on its own: a file that stays as it is, or one left alone for
// its encoding. Nothing for a file that changes.
std::optional<FileOutcome> Rewriter::settledByReading(const TextDecision &decision,
                                                      bool changes) const
{
    if (decision.settled)
        return decision.settled;
    // A guessed encoding that may be wrong: the texts may go in only where the guess cannot
    // matter. An ASCII-only find text matches the same bytes in every encoding that keeps
    // ASCII, and a match right after an ASCII byte (or at the start) begins a character in all
    // of them, two-byte ones included, whose second bytes always follow a byte beyond ASCII;
    // an ASCII replacement is the same bytes in all of them. Any other find text may or may not
    // be in the file: it is listed as unsure even where the guess holds no match.
    const TextCodec *const codec = decision.codec.get();
    if (codec && !decision.sure && !m_pattern.matchesAsciiOnly())
        return leftForEncoding(Problem::UncertainEncoding, *codec);
    // ASCII that may be HZ: ASCII texts alone go in as ASCII.
    if (!codec && !decision.sure &&
        (!m_pattern.matchesAsciiOnly() || !isAscii(m_pattern.replacement()))) {
        FileOutcome outcome = FileOutcome::skipped(Problem::UncertainEncoding);
        outcome.encoding = QString::fromLatin1(decision.readingsToAsk.join(" / "));
        return outcome;
    }
    // Where the file's encoding has siblings or variants that read some bytes otherwise, the
    // texts count only where every one of them reads their bytes alike: the find text in every
    // case it matches (it may be in the file as another reader's bytes), the replacement in
    // rewrite().
    const QString find = m_pattern.findText();
    for (const QString &text : {find, find.toUpper(), find.toLower()}) {
        if (!decision.readers.agree(text, charset::Readers::Use::Find))
            return leftForEncoding(Problem::ReadersDisagree, *codec);
    }
    if (!changes)
        return FileOutcome::unchanged();
    return std::nullopt;
}

std::optional<FileOutcome> Rewriter::settle(SourceFile &source, TextDecision &decision,
                                            bool changes, const ReadControl &control)
{
    // A find text beyond ASCII says which readings matter where the one chosen cannot: it is
    // unsure, a one-byte reading holds no match, or the guess did not read the file at all. An
    // ASCII find text tells nothing: the same bytes in every reading.
    const Problem problem = decision.problem();
    const bool unread = problem == Problem::UnknownEncoding ||
                        problem == Problem::GuessUnreadable || problem == Problem::RoundTrip;
    // (ASCII that may be HZ is asked of any find text that may match beyond ASCII: K and k
    // may be the Kelvin sign. Nothing else is: a guess that did not read the file is not
    // replaced by another reading for an ASCII find text.)
    const bool mayBeHz = !decision.codec && !decision.legacy && !decision.readingsToAsk.isEmpty();
    const bool beyondAscii =
        !isAscii(m_pattern.findText().toUtf8()) || (mayBeHz && !m_pattern.matchesAsciiOnly());
    const bool asked =
        beyondAscii && (decision.legacy || !decision.readingsToAsk.isEmpty()) &&
        (decision.settled ? unread : !decision.sure || (!changes && decision.askWithoutMatch));
    if (asked)
        return askReadings(source, decision, control);
    return settledByReading(decision, changes);
}

// Every reading the file's bytes allow is read through with the replacement made: those that
// hold the find text and read as text decide. Where they all write the same new bytes, the file
// is read in the first of them; where they write it apart, it is left alone, named with them; a
// file none of them holds it in has nothing to change.
std::optional<FileOutcome> Rewriter::askReadings(SourceFile &source, TextDecision &decision,
                                                 const ReadControl &control)
{
    // One reading through: whether it reads the file, as text, whether the replacement changes
    // it, and the digest of what it would write.
    struct Heard {
        QByteArray name;
        FileOutcome read;
        bool asText = false;
        bool changes = false;
        QByteArray digest; // of the new content, where the reading can hold the replacement
    };
    const auto hear = [&](const QByteArray &name, bool withFind) {
        Heard heard{name, FileOutcome::skipped(Problem::NoConverter), false, false, {}};
        TextDecision trial;
        trial.codec = std::make_shared<TextCodec>(name);
        TextCodec &codec = *trial.codec;
        if (!codec.isValid())
            return heard;
        const bool multiByte = charset::isMultiByte(name);
        charset::TextLook look;
        look.withLetters = !multiByte;
        const bool canHold = withFind && codec.canHold(m_pattern.replacement());
        ContentDigest digest;
        QByteArray encoded;
        std::optional<TextStream> stream;
        if (withFind) {
            stream.emplace(m_pattern, [&](const char *data, qsizetype size) {
                if (canHold && codec.encode(data, size, encoded))
                    digest.add(encoded.constData(), encoded.size());
                return true;
            });
        }
        heard.read = m_reader.readText(source, trial, control,
                                       [&](const char *data, qsizetype size, bool atEnd) {
                                           look.feed(data, size);
                                           if (stream)
                                               stream->feed(data, size, atEnd);
                                           return FileOutcome();
                                       });
        heard.asText = charset::readsAsText(multiByte, look);
        heard.changes = stream && stream->changes();
        if (canHold)
            heard.digest = digest.result();
        return heard;
    };
    const auto interrupted = [](const FileOutcome &read) {
        return read.problem == Problem::Stopped || read.problem == Problem::ReadFailed;
    };

    QList<Heard> holding;
    QList<QByteArray> unlike;   // hold it, but read as no text
    QList<QByteArray> notAsked; // one-byte readings whose bytes cannot hold it
    QList<QByteArray> without;  // one-byte readings that read as text without it
    const QString find = m_pattern.findText();
    const QList<QByteArray> readings =
        decision.legacy
            ? charset::readingsToAsk(decision.askedFirst, decision.detected, decision.preferred,
                                     decision.readers.oneByteSiblings)
            : decision.readingsToAsk;
    for (const QByteArray &name : readings) {
        if (!charset::mayHold(name, find, decision.highBytes)) {
            if (!charset::isMultiByte(name))
                notAsked.append(name);
            continue;
        }
        Heard heard = hear(name, true);
        if (interrupted(heard.read))
            return heard.read;
        if (heard.read.isProblem())
            continue; // not text in it
        if (!heard.changes) {
            if (!charset::isMultiByte(name) && heard.asText)
                without.append(name);
        } else if (!heard.asText) {
            unlike.append(name);
        } else {
            holding.append(std::move(heard));
        }
    }
    const auto listed = [&](Problem problem, const QList<QByteArray> &names) {
        FileOutcome outcome = FileOutcome::skipped(problem);
        outcome.encoding = QString::fromLatin1(names.join(" / "));
        return outcome;
    };
    if (holding.isEmpty() && unlike.isEmpty())
        return decision.settled ? decision.settled : FileOutcome::unchanged();
    if (holding.isEmpty())
        return listed(Problem::UncertainEncoding, unlike);
    QList<QByteArray> names;
    for (const Heard &heard : std::as_const(holding))
        names.append(heard.name);
    // One-byte code pages of one script read each other's letters as other letters (ę as ż, č
    // as š, ū as ž): where one reads the file as text without the find text, the file may be in
    // it, and nothing would change there. Chinese, Japanese and Korean readings are not so
    // weighed: a short line of them reads as text in the others, and as letters in many a code
    // page.
    const bool oneByteHolders = std::none_of(holding.begin(), holding.end(), [](const Heard &h) {
        return charset::isMultiByte(h.name);
    });
    if (oneByteHolders) {
        for (const QByteArray &name : std::as_const(notAsked)) {
            if (!without.isEmpty())
                break;
            const Heard heard = hear(name, false);
            if (interrupted(heard.read))
                return heard.read;
            if (!heard.read.isProblem() && heard.asText)
                without.append(name);
        }
        if (!without.isEmpty())
            return listed(Problem::UncertainEncoding, names + without);
    }
    const bool alike = std::all_of(holding.begin(), holding.end(), [&](const Heard &heard) {
        return heard.digest == holding.front().digest;
    });
    if (!alike)
        return listed(Problem::UncertainEncoding, names);
    if (holding.front().digest.isEmpty())
        return listed(Problem::Unencodable, names);
    TextDecision chosen;
    chosen.codec = std::make_shared<TextCodec>(holding.front().name);
    // Its variants (GBK and GB18030, the vendors' Japanese rows) still need to write the
    // replacement alike; the one-byte readings that could have held the find text all did.
    chosen.readers.encoding = holding.front().name;
    chosen.readers.gbFourByte = decision.readers.gbFourByte;
    chosen.secondBytesMayBeAscii = decision.secondBytesMayBeAscii;
    decision = std::move(chosen);
    return std::nullopt;
}

std::optional<FileOutcome> Rewriter::lookAt(SourceFile &source, std::unique_ptr<ReadAhead> *ahead)
{
    Scan scan(m_pattern);
    // The digest of the reading that decides, for the run to know the bytes again by: no reading
    // of its own for it.
    if (ahead)
        source.digestReadings();
    TextDecision decision = m_reader.decide(source, {}, scan);
    if (std::optional<FileOutcome> settled = settle(source, decision, scan.changes(), {}))
        return settled;
    if (ahead) {
        // A file of more than a block, read in part, is read whole once more for it.
        QByteArray digest = source.readingDigest();
        if (digest.isEmpty())
            digest = m_reader.digest(source);
        if (!digest.isEmpty()) {
            *ahead = std::make_unique<ReadAhead>(
                ReadAhead{std::move(decision), scan.afterHighByte, source.size(), digest});
        }
    }
    return std::nullopt;
}

bool Rewriter::stillAsAhead(SourceFile &source, const ReadAhead &ahead)
{
    return m_reader.digest(source) == ahead.digest;
}

RewriteResult Rewriter::rewrite(std::unique_ptr<SourceFile> source, const QString &name,
                                const Folder *backup, const ReadControl &control,
                                const ReadAhead *ahead)
{
    bool stale = false;
    if (ahead && source->size() == ahead->size) {
        RewriteResult result = rewriteAs(source, name, backup, control, ahead, stale);
        if (!stale)
            return result;
    }
    return rewriteAs(source, name, backup, control, nullptr, stale);
}

// A reading done ahead holds while the file's bytes are the ones it read: asked of the bytes
// themselves, not of the file's times, as a writer may change it within the same tick of the
// system's clock. The writing's own reading takes their digest, which is also the record's digest
// of the back-up; a file whose bytes turn out not to be those is read afresh. An outcome that
// ends the file before the writing is looked at once more only where the reading ahead gave it.
RewriteResult Rewriter::rewriteAs(std::unique_ptr<SourceFile> &source, const QString &name,
                                  const Folder *backup, const ReadControl &control,
                                  const ReadAhead *ahead, bool &stale)
{
    RewriteResult result;
    TextDecision decision;
    bool afterHighByte = false;
    if (ahead) {
        decision = ahead->decision;
        afterHighByte = ahead->afterHighByte;
    } else {
        Scan scan(m_pattern);
        decision = m_reader.decide(*source, control, scan);
        if (std::optional<FileOutcome> settled =
                settle(*source, decision, scan.changes(), control)) {
            result.outcome = *settled;
            return result;
        }
        afterHighByte = scan.afterHighByte;
    }
    // An outcome given before the writing: where it comes from the reading ahead, only while
    // the bytes are still those, or changed since the run opened the file (another program's).
    const auto endedBefore = [&](const FileOutcome &outcome) {
        stale = ahead && source->stampAsRead() && !stillAsAhead(*source, *ahead);
        result.outcome = outcome;
        return std::move(result);
    };
    TextCodec *const codec = decision.codec.get();
    const auto inEncoding = [&](Problem problem) {
        return endedBefore(leftForEncoding(problem, *codec));
    };
    const bool guessed = codec && !decision.sure;
    if (guessed &&
        ((afterHighByte && decision.secondBytesMayBeAscii) || !isAscii(m_pattern.replacement())))
        return inEncoding(Problem::UncertainEncoding);

    if (FileOutcome writable = source->checkWritable(); writable.isProblem())
        return endedBefore(writable);
    // A replacement the chosen reading cannot hold but another reader of the file can (ş in a
    // Turkish text that Windows' quotes made Windows-1252): the readers disagree on the file.
    if (codec && !codec->canHold(m_pattern.replacement())) {
        const auto readerHolds = [&](const QByteArray &sibling) {
            return TextCodec(sibling).canHold(m_pattern.replacement());
        };
        const QList<QByteArray> &siblings = decision.readers.oneByteSiblings;
        return inEncoding(std::any_of(siblings.begin(), siblings.end(), readerHolds)
                              ? Problem::ReadersDisagree
                              : Problem::Unencodable);
    }
    if (!decision.readers.agree(QString::fromUtf8(m_pattern.replacement()),
                                charset::Readers::Use::Write))
        return inEncoding(Problem::ReadersDisagree);
    callTestHook(Hook::FileRead, name);

    // The writing's reading of the file goes through its every byte: the old content's digest.
    source->digestReadings();
    ContentDigest digest;
    // After the writing: a reading ahead whose bytes were not the file's gives way to a reading
    // afresh where they changed before the run opened the file; changed since, the file is
    // another program's now, and is said to be (a writing cut short, by a stop or a full disk,
    // leaves nothing to tell).
    const auto asAhead = [&](SourceFile &read) {
        if (!ahead)
            return true;
        if (result.outcome.isProblem() && result.outcome.problem != Problem::ChangedDuringRun &&
            result.outcome.problem != Problem::Unencodable)
            return true;
        if (!result.outcome.isProblem() && read.readingDigest() == ahead->digest)
            return true;
        if (!read.stampAsRead()) {
            result.outcome = FileOutcome::failed(Problem::ChangedDuringRun);
            return true;
        }
        return false;
    };
    if (m_options.dryRun) {
        // What making the new file would find out first, asked instead.
        if (FileOutcome owner = source->checkOwnerCanBeKept(); owner.isProblem())
            return endedBefore(owner);
        result.outcome = write(decision, control, *source, [&](const char *data, qsizetype size) {
            digest.add(data, size);
            return FileOutcome::unchanged();
        });
        if (!asAhead(*source)) {
            stale = true;
            return result;
        }
        if (result.outcome.isProblem())
            return result;
        result.outcome = FileOutcome::changed(result.outcome.replacements);
        result.digest = digest.result();
        result.oldDigest = source->readingDigest();
        return result;
    }

    auto out = std::make_unique<Replacement>();
    result.outcome = out->start(std::move(source), backup, name);
    if (!result.outcome.isProblem()) {
        if (m_options.keepTimes)
            out->keepModified(out->source().stamp().modified);
        result.outcome =
            write(decision, control, out->source(), [&](const char *data, qsizetype size) {
                digest.add(data, size);
                return out->write(data, size);
            });
    } else if (ahead) {
        source = out->giveBack(); // not started: nothing of the file read yet
        return endedBefore(result.outcome);
    }
    if (!asAhead(out->source())) {
        stale = true;
        source = out->giveBack();
        return result;
    }
    if (result.outcome.isProblem())
        return result;
    // A whole reading ends where the file was stamped to end: a file that ended elsewhere
    // changed meanwhile.
    result.oldDigest = out->source().readingDigest();
    if (result.oldDigest.isEmpty()) {
        result.outcome = FileOutcome::failed(Problem::ChangedDuringRun);
        return result;
    }
    result.outcome = FileOutcome::changed(result.outcome.replacements);
    result.digest = digest.result();
    result.pending = std::move(out);
    return result;
}

// The one writer: the mark the file started with, then its new content, encoded as the file was.
// Its outcome carries the number of replacements made.
FileOutcome Rewriter::write(const TextDecision &decision, const ReadControl &control,
                            SourceFile &source, const Sink &sink)
{
    if (!decision.mark.isEmpty()) {
        if (FileOutcome written = sink(decision.mark.constData(), decision.mark.size());
            written.isProblem())
            return written;
    }
    TextCodec *const codec = decision.codec.get();
    FileOutcome failure;
    QByteArray encoded;
    TextStream stream(m_pattern, [&](const char *data, qsizetype size) {
        if (codec) {
            if (!codec->encode(data, size, encoded)) {
                failure = FileOutcome::skipped(Problem::Unencodable);
                failure.encoding = QString::fromLatin1(codec->name());
                return false;
            }
            data = encoded.constData();
            size = encoded.size();
        }
        failure = sink(data, size);
        return !failure.isProblem();
    });
    FileOutcome read = m_reader.readText(
        source, decision, control, [&](const char *data, qsizetype size, bool atEnd) {
            return stream.feed(data, size, atEnd) ? FileOutcome() : failure;
        });
    read.replacements = stream.replacements();
    return read;
}

} // namespace zembrit
