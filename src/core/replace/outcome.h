#pragma once
// What a run did to one file.
#include <QString>

namespace zembrit {

struct FileOutcome {
    enum Kind {
        Changed,   // rewritten with the new content
        Unchanged, // nothing to replace, or every match already reads as its replacement
        Skipped,   // left untouched on purpose (binary, unknown encoding); reason says why
        Failed,    // a file operation failed; the file is as it was; reason says why
    };
    Kind kind = Unchanged;
    QString reason;

    static FileOutcome changed() { return {Changed, QString()}; }
    static FileOutcome unchanged() { return {Unchanged, QString()}; }
    static FileOutcome skipped(const QString &why) { return {Skipped, why}; }
    static FileOutcome failed(const QString &why) { return {Failed, why}; }
    bool isProblem() const { return kind == Skipped || kind == Failed; }
};

} // namespace zembrit
