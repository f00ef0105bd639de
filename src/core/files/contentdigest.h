#pragma once
// A digest of a file's content, taken along a reading or a writing that a run makes anyway: what
// the run record keeps of each file it changed, so that an undo can tell a file still as the run
// left it and a back-up still as it was. It guards against change by accident or by another
// program, not against someone who can write the folder (and so the record) anyway: a fast
// 128-bit hash (XXH3-128, tens of GB/s) does that, where a cryptographic one cost a run most of
// its time on a big file. Records of an earlier version hold BLAKE2b-256 digests, checked with
// that hash still.
#include <QByteArray>

#include <memory>

namespace zembrit
{

class ContentDigest
{
public:
    enum class Kind {
        Fast,      // XXH3-128: what a run records now
        Blake2b256 // records of an earlier version
    };

    explicit ContentDigest(Kind kind = Kind::Fast);
    ~ContentDigest();
    ContentDigest(ContentDigest &&) noexcept;
    ContentDigest &operator=(ContentDigest &&) noexcept;

    // The digest's length in bytes.
    static qsizetype size(Kind kind);

    void add(const char *data, qsizetype size);
    // Starts again, as if made afresh.
    void reset();
    // The digest of everything added since the start: size(kind) bytes.
    QByteArray result() const;

    // The digest of data on its own.
    static QByteArray of(const QByteArray &data, Kind kind = Kind::Fast);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace zembrit
