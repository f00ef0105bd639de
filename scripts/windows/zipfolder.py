#!/usr/bin/env python3
"""Zips a folder as Windows reads it: every name in UTF-8 with the zip's UTF-8 flag set (bit 11),
which Explorer, 7-Zip and Python honour; Info-ZIP's zip writes UTF-8 names without the flag,
and a Chinese Windows then reads them in its code page (说明.txt came out garbled).

    python3 zipfolder.py ARCHIVE FOLDER     (run where FOLDER is; its name leads every entry)
"""
import os
import sys
import zipfile


def main():
    archive, folder = sys.argv[1], sys.argv[2]
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as out:
        for parent, folders, files in os.walk(folder):
            folders.sort()
            out.write(parent, parent + "/")  # the folder itself, as zip -r stores it
            for name in sorted(files):
                path = os.path.join(parent, name)
                info = zipfile.ZipInfo.from_file(path, path)
                info.compress_type = zipfile.ZIP_DEFLATED
                info.flag_bits |= 0x800  # the name is UTF-8, ASCII or not
                with open(path, "rb") as data:
                    out.writestr(info, data.read(), compresslevel=9)


if __name__ == "__main__":
    main()
