// Writes a manual page's option section, made from the option table, for the build to put into
// the page (resources/CMakeLists.txt): manpageoptions en|zh_CN FILE.
#include "cli/options.h"

#include <QFile>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc != 3 || (std::strcmp(argv[1], "en") != 0 && std::strcmp(argv[1], "zh_CN") != 0)) {
        std::fputs("usage: manpageoptions en|zh_CN FILE\n", stderr);
        return 2;
    }
    const auto language = std::strcmp(argv[1], "en") == 0 ? zembrit::ManualLanguage::English
                                                          : zembrit::ManualLanguage::Chinese;
    QFile file(QString::fromLocal8Bit(argv[2]));
    const QByteArray text = zembrit::optionsManualText(language).toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() ||
        !file.flush()) {
        std::fprintf(stderr, "manpageoptions: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
