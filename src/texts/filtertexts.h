#pragma once
// Every text the filter list and its dialog show, built in one place so that tests compare them
// exactly. The core hands over plain outcomes; the words are chosen here.
#include "core/filter/filterlist.h"

#include <QString>

namespace zembrit
{

// "过滤文件": the dialog's title.
QString filterDialogTitle();

// The "错误" message for a filter list file failure; names the file and the reason.
QString filterFileErrorText(const FilterFileError &error);

// The input box of Add: its prompt, its title and the text it starts with.
QString addPrompt();
QString addTitle();
QString addDefaultText();

// Why Add refused the text typed, quoted as it was typed.
QString duplicateEntryText(const QString &input);
QString invalidEntryText(const QString &input);

} // namespace zembrit
