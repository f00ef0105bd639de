#!/usr/bin/env python3
"""Corpus check of the legacy encodings: real texts from the translations installed on this
machine (msgunfmt of /usr/share/locale/<language>/LC_MESSAGES/*.mo), each written in its
language's legacy encodings, and the Chinese, Japanese and Korean ones in every East Asian
encoding Python's codecs know (Chinese also as simplified and traditional lines mixed, as quotes
and names bring them together). Every file goes through the core (bench_replace outcomes) with
several find/replace pairs; then each file is decoded in its true encoding and compared with the
expected text, or must be byte for byte unchanged and listed with its reason.

    python3 bench/encodings/corpus_check.py [--build build] [--data /work/bench-data/encodings]
    python3 bench/encodings/corpus_check.py --short 12    # short files: 12 random pieces of
                                                          # 1-10 lines per language and encoding

Short pieces come in five line-end shapes (LF, CR LF, the two mixed, no line end after the last
line, a lone CR inside a line) and are run with five kinds of find/replace pair drawn from each
language's own text: ASCII to ASCII, ASCII to a letter beyond ASCII, a word beyond ASCII to
another, a letter beyond ASCII to ASCII, and such a word in another letter case.

Misread: a changed file that does not decode to the expected text, or a file not listed as
changed whose bytes changed. Silently skipped: the text holds the find text, yet the run says
there is nothing to change and lists nothing. Changeable: the text holds the find text, and the
encoding can hold the replacement.
"""
import argparse
import collections
import glob
import os
import random
import re
import shutil
import subprocess
import sys

PAIRS = [("a", "@"), ("e", "é"), ("o", "中"), ("的", "之")]
# Short files: besides those, letters that siblings write apart (Š, €) and a find text beyond
# ASCII.
SHORT_PAIRS = PAIRS + [("s", "Š"), ("n", "€"), ("é", "e")]
# Encoding families for the README's figures.
FAMILIES = {
    "Western European": ["latin_1", "cp1252", "iso8859_15", "cp850", "mac_roman", "iso8859_9",
                         "cp1254"],
    "Central European": ["iso8859_2", "cp1250", "cp852", "mac_latin2", "iso8859_16",
                         "iso8859_3"],
    "Baltic": ["iso8859_13", "cp1257", "iso8859_4"],
    "Cyrillic": ["koi8_r", "koi8_u", "cp1251", "iso8859_5", "cp866"],
    "Greek, Hebrew, Arabic": ["iso8859_7", "cp1253", "iso8859_8", "cp1255", "iso8859_6",
                              "cp1256"],
    "Thai, Vietnamese": ["tis_620", "cp874", "cp1258"],
    "Chinese simplified": ["gb18030", "gbk", "gb2312", "hz"],
    "Chinese traditional": ["big5", "cp950", "big5hkscs"],
    "Japanese": ["shift_jis", "cp932", "euc_jp", "iso2022_jp", "shift_jis_2004", "euc_jis_2004"],
    "Korean": ["euc_kr", "cp949", "iso2022_kr", "johab"],
}
# Variants whose common part reads the same bytes as the same text: a file in that part shows
# nothing of which variant it is in, so a replacement they write apart (é: JIS X 0212 in EUC-JP,
# JIS X 0213 in EUC-JIS-2004, none in Shift_JIS or Big5) cannot go in without a guess.
VARIANTS = [["euc_jp", "euc_jis_2004"], ["shift_jis", "cp932", "shift_jis_2004"],
            ["big5", "cp950", "big5hkscs"], ["gbk", "gb18030"], ["euc_kr", "cp949"]]


def shows_variant(before, encoding, expected):
    """False where a variant of encoding reads the file's bytes as the same text but writes the
    expected text otherwise (or not at all): no reading of the file can tell which is meant."""
    for group in VARIANTS:
        if encoding not in group:
            continue
        mine = crlf(expected).encode(encoding)
        for other in group:
            if other == encoding:
                continue
            try:
                same_text = before.decode(other) == before.decode(encoding)
            except UnicodeDecodeError:
                continue
            if not same_text:
                continue
            try:
                if crlf(expected).encode(other) != mine:
                    return False
            except UnicodeEncodeError:
                return False
    return True


ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", QT_QPA_PLATFORM="offscreen")

# Each language's legacy encodings (Python codec names).
LANGUAGES = {
    "de": ["latin_1", "cp1252", "iso8859_15", "cp850", "mac_roman"],
    "fr": ["latin_1", "cp1252", "iso8859_15", "cp850", "mac_roman"],
    "et": ["iso8859_15", "cp1252", "latin_1", "iso8859_13", "cp1257", "iso8859_4"],
    "fi": ["iso8859_15", "cp1252", "latin_1"],
    "es": ["latin_1", "cp1252"],
    "it": ["latin_1", "cp1252"],
    "pt": ["latin_1", "cp1252"],
    "nl": ["latin_1", "cp1252"],
    "af": ["cp1252", "latin_1"],
    "pl": ["iso8859_2", "cp1250", "cp852", "mac_latin2", "iso8859_13", "iso8859_16"],
    "cs": ["iso8859_2", "cp1250", "cp852"],
    "hr": ["iso8859_2", "cp1250", "cp852", "iso8859_16", "mac_latin2"],
    "ro": ["iso8859_16", "iso8859_2", "cp1250"],
    "sl": ["iso8859_2", "cp1250", "cp852", "mac_latin2"],
    "hu": ["iso8859_2", "cp1250"],
    "sk": ["iso8859_2", "cp1250"],
    "eo": ["iso8859_3"],
    "lt": ["iso8859_13", "cp1257", "iso8859_4"],
    "ru": ["koi8_r", "cp1251", "iso8859_5", "cp866"],
    "uk": ["koi8_u", "cp1251"],
    "bg": ["cp1251", "iso8859_5"],
    "el": ["iso8859_7", "cp1253"],
    "tr": ["iso8859_9", "cp1254"],
    "he": ["iso8859_8", "cp1255"],
    "ar": ["iso8859_6", "cp1256"],
    "th": ["tis_620", "cp874"],
    "vi": ["cp1258"],
    "zh_CN": ["gb18030", "gbk", "gb2312", "hz"],
    "zh_TW": ["big5", "cp950", "big5hkscs"],
    "zh_mixed": ["gbk", "gb18030", "big5", "cp950"],
    "ja": ["shift_jis", "cp932", "euc_jp", "iso2022_jp", "shift_jis_2004", "euc_jis_2004"],
    "ko": ["euc_kr", "cp949", "iso2022_kr", "johab"],
}
MO_FILES = 3  # translations taken per language
SIZES = (200, 4000)  # a short file (a line or two) and a longer one, in characters


def texts_of(language):
    """The translated strings of a few of the language's .mo files, as plain text."""
    if language == "zh_mixed":
        # Simplified and traditional lines of the same catalogues, one after the other.
        mixed = []
        for (mo, simplified), (_, traditional) in zip(texts_of("zh_CN"), texts_of("zh_TW")):
            lines = [line for pair in zip(simplified, traditional) for line in pair]
            mixed.append((mo, lines))
        return mixed
    found = sorted(glob.glob(f"/usr/share/locale/{language}/LC_MESSAGES/*.mo"),
                   key=lambda p: (-os.path.getsize(p), p))
    texts = []
    for path in found[:MO_FILES]:
        po = subprocess.run(["msgunfmt", path], capture_output=True, text=True, env=ENV)
        if po.returncode != 0:
            continue
        strings = re.findall(r'^msgstr(?:\[\d+\])? "(.*)"$', po.stdout, re.M)
        lines = []
        for s in strings:
            s = s.replace('\\"', '"').replace("\\n", " ").replace("\\t", " ").strip()
            if s and "\\" not in s:
                lines.append(s)
        texts.append((os.path.basename(path)[:-3], lines))
    return texts


def encodable_lines(lines, encoding, size):
    """The first lines, up to size characters, that the encoding holds."""
    kept, total = [], 0
    for line in lines:
        try:
            line.encode(encoding)
        except UnicodeEncodeError:
            continue
        kept.append(line)
        total += len(line) + 1
        if total >= size:
            break
    return kept


def write_text(folder, truth, name, encoding, text):
    data = text.encode(encoding)
    if encoding == "iso2022_kr":
        # Python writes its header before the first Hangul; mail puts it on the first line, as
        # RFC 1557 has it.
        data = b"\x1b$)C" + data.replace(b"\x1b$)C", b"", 1)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    truth[name] = (encoding, text)


def make_corpus(folder):
    """Files named <language>.<mo>.<size>.<encoding>.txt; the truth in truth.txt."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    truth = {}
    for language, encodings in LANGUAGES.items():
        for mo, lines in texts_of(language):
            for size in SIZES:
                for encoding in encodings:
                    kept = encodable_lines(lines, encoding, size)
                    text = "\n".join(kept) + "\n"
                    if len(kept) == 0 or text.isascii():
                        continue
                    write_text(folder, truth, f"{language}.{mo}.{size}.{encoding}.txt", encoding,
                               text)
    return truth


LINE_ENDS = ["lf", "crlf", "mixed", "open", "cr"]


def shaped(lines, shape):
    """The lines joined in one of the five line-end shapes."""
    if shape == "lf":
        return "\n".join(lines) + "\n"
    if shape == "crlf":
        return "\r\n".join(lines) + "\r\n"
    if shape == "mixed":
        return "".join(line + ("\r\n" if i % 2 else "\n") for i, line in enumerate(lines))
    if shape == "open":  # no line end after the last line
        return "\n".join(lines)
    # A lone CR inside the first line: part of the line, kept as it is.
    first = lines[0].split(" ", 1)
    lines = [first[0] + "\r" + (first[1] if len(first) > 1 else "")] + lines[1:]
    return "\n".join(lines) + "\n"


def make_short_corpus(folder, pieces, seed):
    """Random pieces of 1-10 consecutive lines, pieces per language and encoding, each holding
    something beyond ASCII, each in one of the line-end shapes by turns:
    <language>/<language>.<mo>.<line>+<count>.<shape>.<encoding>.txt."""
    rng = random.Random(seed)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    truth = {}
    for language, encodings in LANGUAGES.items():
        os.makedirs(os.path.join(folder, language))
        texts = [(mo, lines) for mo, lines in texts_of(language) if lines]
        for encoding in encodings:
            made = tries = 0
            while texts and made < pieces and tries < pieces * 50:
                tries += 1
                mo, lines = rng.choice(texts)
                count = rng.randint(1, 10)
                start = rng.randrange(len(lines))
                kept = lines[start:start + count]
                shape = LINE_ENDS[made % len(LINE_ENDS)]
                text = shaped(kept, shape)
                try:
                    text.encode(encoding)
                except UnicodeEncodeError:
                    continue
                if text.isascii():
                    continue
                name = f"{language}.{mo}.{start}+{len(kept)}.{shape}.{encoding}.txt"
                write_text(os.path.join(folder, language), truth, name, encoding, text)
                made += 1
    return truth


def language_pairs(language, rng):
    """The five kinds of pair for a language, drawn from its own text: its frequent letters and
    words beyond ASCII that all its encodings hold."""
    encodings = LANGUAGES[language]

    def held(text):
        try:
            for encoding in encodings:
                text.encode(encoding)
            return True
        except UnicodeEncodeError:
            return False

    letters, words = collections.Counter(), collections.Counter()
    for _, lines in texts_of(language):
        for line in lines:
            for c in line:
                if not c.isascii() and c.isalpha():
                    letters[c] += 1
            for word in re.findall(r"\w+", line):
                if not word.isascii() and not word.isdigit():
                    if len(word) > 4 and not any(c.isascii() for c in word):
                        word = word[:2]  # Chinese and Japanese run words together
                    words[word] += 1
    top_letters = [c for c, _ in letters.most_common(12) if held(c)][:4] or ["é"]
    top_words = [w for w, _ in words.most_common(30) if held(w) and len(w) > 1][:8]
    if len(top_words) < 2:
        top_words += top_letters
    letter = rng.choice(top_letters)
    word, other = rng.sample(top_words, 2)
    cased = word.upper() if word.upper() != word else word.lower()
    if cased == word or not held(cased):
        cased = "E"  # a script without case: an ASCII letter in capitals
    return [("a", "@"), ("e", letter), (word, other), (rng.choice(top_letters), "x"),
            (cased, other)]


def problem_names(root):
    """The Problem values of the core, in order, from outcome.h."""
    with open(os.path.join(root, "src/core/report/outcome.h")) as f:
        body = re.search(r"enum class Problem \{(.*?)\};", f.read(), re.S).group(1)
    return re.findall(r"^\s*(\w+),", body, re.M)


# Simple case folding, one code point for one, as the program matches (Python's re.I also takes
# ı for I, and casefold() makes ß two letters).
FOLD = {"ς": "σ", "ϐ": "β", "ϑ": "θ", "ϕ": "φ", "ϖ": "π", "ϰ": "κ", "ϱ": "ρ", "ϵ": "ε"}


def fold(text):
    return "".join(FOLD.get(c) or (c.lower() if len(c.lower()) == 1 else c) for c in text)


def replaced(text, find, replacement):
    """The text with every case-blind match replaced, and whether there was one."""
    folded, wanted = fold(text), fold(find)
    out, at, found = [], 0, False
    while (hit := folded.find(wanted, at)) >= 0:
        out += [text[at:hit], replacement]
        at, found = hit + len(wanted), True
    return "".join(out) + text[at:], found


def crlf(text):
    """The text as the program writes it: each line, the last one too, ended with CR LF (a lone
    CR is part of its line)."""
    lines = re.split(r"\r?\n", text)
    if lines[-1] == "":
        lines.pop()
    return "".join(line + "\r\n" for line in lines)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.join(here, "..", "..")
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(root, "build"))
    ap.add_argument("--data", default="/work/bench-data/encodings")
    ap.add_argument("--list", action="store_true", help="list every changeable file left alone")
    ap.add_argument("--short", type=int, default=0, metavar="N",
                    help="short files instead: N random pieces per language and encoding")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    bench = os.path.abspath(os.path.join(args.build, "bench/replace/bench_replace"))
    problems = problem_names(root)
    orig = os.path.join(args.data, "orig")
    if args.short:
        truth = make_short_corpus(orig, args.short, args.seed)
        rng = random.Random(args.seed)
        runs = [(language, pair, kind) for language in LANGUAGES
                for kind, pair in enumerate(language_pairs(language, rng))]
    else:
        truth = make_corpus(orig)
        runs = [("", pair, None) for pair in PAIRS]
    print(f"{len(truth)} files in {len(set(e for e, _ in truth.values()))} encodings")

    misread, silent = [], []
    changeable = changed = changed_of_changeable = 0
    changed_of_showable = 0
    unshowable = 0  # changeable, but the file cannot show which variant of its encoding it is in
    file_runs = 0
    reasons = collections.Counter()
    # changeable, changed, misread, silently skipped
    by_encoding = collections.defaultdict(lambda: [0, 0, 0, 0])
    by_kind = collections.defaultdict(lambda: [0, 0])  # changeable, changed
    for folder, (find, replacement), pair_kind in runs:
        source = os.path.join(orig, folder)
        work = os.path.join(args.data, "work")
        shutil.rmtree(work, ignore_errors=True)
        shutil.copytree(source, work)
        out = subprocess.run([bench, "outcomes", work, find, replacement], env=ENV,
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            file_runs += 1
            # (The encoding named may be several, "A / B"; the corpus's names have no blank.)
            head, name = line.rsplit(" ", 1)
            kind, problem, named = (head.split(" ", 2) + [""])[:3]
            kind = ["Changed", "Unchanged", "Skipped", "Failed"][int(kind)]
            encoding, text = truth[name]
            with open(os.path.join(source, name), "rb") as f:
                before = f.read()
            with open(os.path.join(work, name), "rb") as f:
                after = f.read()
            expected, holds = replaced(text, find, replacement)
            try:
                crlf(expected).encode(encoding)
                can_hold = True
            except UnicodeEncodeError:
                can_hold = False
            try:
                after_text = after.decode(encoding)
            except UnicodeDecodeError:
                after_text = None
            can_change = holds and can_hold
            changeable += can_change
            showable = can_change and shows_variant(before, encoding, expected)
            unshowable += can_change and not showable
            by_encoding[encoding][0] += can_change
            by_kind[pair_kind][0] += can_change
            pair = f"{find}→{replacement}"
            wrong = None
            if kind == "Changed":
                changed += 1
                changed_of_changeable += can_change
                changed_of_showable += showable
                by_encoding[encoding][1] += can_change
                by_kind[pair_kind][1] += can_change
                if not can_change or after_text != crlf(expected):
                    wrong = "changed, but not to the expected text"
            elif after != before:
                wrong = f"{kind.lower()}, yet its bytes changed"
            elif kind == "Unchanged" and holds and crlf(expected) != crlf(text):
                by_encoding[encoding][3] += 1
                silent.append(f"{pair} {name}")
            else:
                reasons[f"{kind} {problems[int(problem)]} {named}"] += 1
                if args.list and can_change:
                    print(f"  left alone: {pair} {name}: {problems[int(problem)]} {named}")
            if wrong:
                by_encoding[encoding][2] += 1
                misread.append(f"{pair} {name}: {wrong} ({kind} {problems[int(problem)]})")
        shutil.rmtree(work)

    print(f"\n| encoding | changeable | changed | misread | silent |\n|---|---|---|---|---|")
    for encoding, (can, did, bad, quiet) in sorted(by_encoding.items()):
        print(f"| {encoding} | {can} | {did} ({100 * did / max(can, 1):.0f}%) | {bad} | {quiet} |")
    print(f"\n| family | changeable | changed | misread | silent |\n|---|---|---|---|---|")
    for family, members in FAMILIES.items():
        can, did, bad, quiet = (sum(by_encoding[e][i] for e in members if e in by_encoding)
                                for i in range(4))
        if can or did or bad or quiet:
            print(f"| {family} | {can} | {did} ({100 * did / max(can, 1):.0f}%) | {bad} | "
                  f"{quiet} |")
    if args.short:
        kinds = ["ASCII to ASCII", "ASCII to beyond ASCII", "beyond ASCII to beyond ASCII",
                 "beyond ASCII to ASCII", "beyond ASCII in another case"]
        print(f"\n| kind of pair | changeable | changed |\n|---|---|---|")
        for kind, (can, did) in sorted(by_kind.items()):
            print(f"| {kinds[kind]} | {can} | {did} ({100 * did / max(can, 1):.0f}%) |")
    print("\nleft alone, by reason (pair runs):")
    for reason, count in reasons.most_common():
        if not reason.startswith("Unchanged"):
            print(f"  {count:5} {reason}")
    print(f"\nfiles x pairs: {file_runs}; changed: {changed}; "
          f"changeable: {changeable}; changed of changeable: {changed_of_changeable} "
          f"({100 * changed_of_changeable / max(changeable, 1):.1f}%); misread: {len(misread)}; "
          f"silently skipped: {len(silent)}")
    showable = changeable - unshowable
    print(f"of those, the file showing its variant: {showable}; changed: {changed_of_showable} "
          f"({100 * changed_of_showable / max(showable, 1):.1f}%) ({unshowable} changeable files "
          f"are in the part that variants of their encoding share, and the replacement is "
          f"written apart by them)")
    misread_files = {line.split(" ")[1].rstrip(":") for line in misread}
    print(f"files misread by at least one pair: {len(misread_files)} of {len(truth)}")
    for line in misread[:40]:
        print("  MISREAD " + line)
    for line in silent[:40]:
        print("  SILENT " + line)
    return 1 if misread or silent else 0


if __name__ == "__main__":
    sys.exit(main())
