#!/usr/bin/env python3
"""Writes the notices of the third-party parts inside the Qt modules the Windows zip ships.

Usage: qt_notices.py <qtbase source folder> <output file>

Qt lists each part it took from elsewhere in a qt_attribution.json beside it: name, version,
copyright and licence file. The parts below are those built into Qt6Core, Qt6Gui, Qt6Widgets
and the qwindows and Windows-style plugins as build-qt.sh configures them; the rest of the source's
attributions are named with the reason they do not apply, so that a part Qt adds in a later
version is noticed (the script fails on an attribution it does not know).
"""
import json
import pathlib
import sys

# Built into the shipped DLLs (Core, Gui, Widgets, the Windows platform and style plugins).
SHIPPED = {
    # Qt Core
    "zlib", "pcre2", "pcre2-sljit", "doubleconversion", "tinycbor", "easing", "md4", "md5",
    "sha1", "sha3_endian", "sha3_keccak", "rfc6234", "blake2", "siphash",
    "unicode-character-database", "unicode-cldr",
    # Qt Gui
    "freetype", "freetype-zlib", "freetype-bdf", "freetype-pcf", "harfbuzz-ng", "libpng",
    "md4c", "icc-sRGB-color-profile", "grayraster", "smooth-scaling-algorithm", "xserverhelper",
    "aglfn", "webgradients",
}
# In the source, not in what the zip ships, and why.
NOT_SHIPPED = {
    "extra-cmake-modules": "build system only",
    "kwin": "build system only",
    "VulkanMemoryAllocator": "Vulkan is off",
    "vulkan-xml-spec": "Vulkan is off",
    "opengl-headers": "OpenGL is off",
    "opengl-es2-headers": "OpenGL is off",
    "android-native-style": "Android only",
    "android-gradle-wrapper": "Android only",
    "forkfd": "Unix only",
    "libjpeg": "the JPEG image plugin is not shipped",
    "libpsl": "Qt Network is not built",
    "psl": "Qt Network is not built",
    "pixman": "ARM only",
    "vera_font": "WebAssembly only",
    "dejayvu": "WebAssembly only",
    "xcb-xinput": "X11 only",
    "qeventdispatcher_cf": "macOS only",
    "cocoa-platform-plugin": "macOS only",
    "libdbus-1-headers": "Qt D-Bus is not built",
    "valgrind": "Qt Test is not shipped",
    "cycle": "Qt Test is not shipped",
    "linuxperf": "Qt Test is not shipped",
    "catch2": "Qt's own tests",
}


def attributions(source: pathlib.Path):
    for path in sorted(source.rglob("qt_attribution.json")):
        # Qt's files hold line breaks inside strings, which strict JSON refuses.
        data = json.loads(path.read_text(encoding="utf-8"), strict=False)
        for entry in data if isinstance(data, list) else [data]:
            yield path.parent, entry


def licence_files(folder: pathlib.Path, entry: dict):
    names = entry.get("LicenseFiles") or [entry.get("LicenseFile")]
    for name in names:
        if name:
            for part in str(name).split(","):
                yield (folder / part.strip()).resolve()


def main() -> int:
    source, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    blocks, seen = [], set()
    for folder, entry in attributions(source):
        ident = entry.get("Id", "")
        if ident in NOT_SHIPPED:
            continue
        if ident not in SHIPPED:
            print(f"qt_notices.py: {folder}: attribution {ident!r} is neither shipped nor "
                  "known as not shipped", file=sys.stderr)
            return 1
        seen.add(ident)
        lines = [f"{entry.get('Name', ident)}" + (f" {entry['Version']}" if entry.get("Version") else "")]
        lines.append("=" * len(lines[0]))
        lines.append(f"Used in: {entry.get('QtUsage', '').strip()}")
        lines.append(f"Licence: {entry.get('License', '')} ({entry.get('LicenseId', '')})")
        if entry.get("Homepage"):
            lines.append(f"Home page: {entry['Homepage']}")
        lines.append("")
        lines.append(str(entry.get("Copyright", "")).strip())
        for path in licence_files(folder, entry):
            if not path.is_file():
                print(f"qt_notices.py: {ident}: no licence file {path}", file=sys.stderr)
                return 1
            lines.append("")
            lines.append(path.read_text(encoding="utf-8", errors="replace").strip())
        blocks.append("\n".join(lines))
    missing = SHIPPED - seen
    if missing:
        print(f"qt_notices.py: no attribution found for {sorted(missing)}", file=sys.stderr)
        return 1
    head = ("Qt 6.4.2: the third-party parts inside Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll and\n"
            "the plugins shipped here, from the qt_attribution.json files of Qt's source\n"
            "(Debian's qt6-base source package, in the sources zip).\n")
    output.write_text(head + "\n\n" + "\n\n\n".join(blocks) + "\n", encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
