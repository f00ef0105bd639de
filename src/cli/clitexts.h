#pragma once
// Every text the command line writes besides the run's own lines, built in one place so that
// tests compare them exactly.
#include <QString>

namespace zembrit
{

// What --help prints: how to call the program, each option, the output and the exit statuses
// that occur on this system.
QString commandLineHelp();

// What --version prints: "zembrit 1.0.0.2", then the copyright and licence lines.
QString commandLineVersion();

// A usage error: what is wrong, then where the help is; the exit status is 2.
QString usageErrorText(const QString &what);

// What a usage error can be.
QString unknownOptionText(const QString &option);  // "未知的选项：--x"
QString missingValueText(const QString &option);   // an option that takes a text came last
QString repeatedOptionText(const QString &option); // --find or --replace given twice
QString noFindText();                              // no --find, or only spaces
QString noReplacementText();                       // no --replace at all
QString notTextArgument(const QString &option);    // the option's text is not valid UTF-8
QString noPathText();                              // nothing to replace in
QString missingPathText(const QString &path);      // a PATH that does not exist
QString undoUsageText();                           // --undo without one folder, or with more
QString undoNotFolderText(const QString &path);    // --undo of a file
QString nulWithoutFileListText();                  // -0 without --files-from
// A --files-from list that cannot be read, with the system's reason.
QString fileListErrorText(const QString &path, const QString &reason);

// Written last to standard error by a dry run: nothing was written.
QString dryRunDoneText();

// Written last to standard error when Ctrl+C (or a request to end) stopped the run.
QString commandLineStoppedText();

} // namespace zembrit
