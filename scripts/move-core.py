#!/usr/bin/env python3
"""Moves the files of src/core/ into one sub-folder per concern and points every path at them.

    python3 scripts/move-core.py [repository root]

Each file is moved with `git mv`; then every tracked text file (sources, tests, benchmarks,
fuzz targets, tools, CMake files, scripts, docs) has its "core/<file>" paths rewritten to
"core/<concern>/<file>", and a block of includes that was sorted is sorted again. A second
run finds nothing to move and nothing to rewrite, and changes nothing.

It refuses to start while src/core/ holds a file that CONCERNS does not place, so that no
file is left behind in the flat folder: add it to its concern and run again.
"""
import pathlib
import re
import subprocess
import sys

# The concern of every file of core; the folder names are CORE_CONCERNS of check-layers.py.
CONCERNS = {
    "xml": ["xml.cpp", "xml.h", "xmlSimple.cpp", "xmlSimple.h", "xmlscan.cpp", "xmlscan.h", "xmltext.cpp",
            "xmltext.h"],
    "text": ["language.cpp", "language.h", "language_texts.cpp", "numbertext.cpp", "numbertext.h",
             "receipttext.cpp", "receipttext.h", "keycodes.cpp", "keycodes.h"],
    "settings": ["globalsettings.cpp", "globalsettings.h", "globaldata.cpp", "globaldata.h", "appstate.cpp",
                 "appstate.h"],
    "programming": ["programming.cpp", "programming.h", "productgroups.cpp", "productgroups.h",
                    "productreply.cpp", "productreply.h", "compacttext.cpp", "compacttext.h"],
    "sale": ["salerecords.cpp", "salerecords.h", "salechanges.cpp", "salechanges.h", "commstate.cpp",
             "commstate.h", "linekind.h", "money.cpp", "money.h"],
    "lib": ["lib.cpp", "lib.h", "libdisplay.cpp", "libdisplay.h", "libtrace.cpp", "libtrace.h", "libvalue.cpp",
            "libvalue.h", "appprint.cpp", "appprint.h", "queue.h", "dialogtypes.h", "journal.cpp", "journal.h",
            "logging.cpp", "logging.h", "memorydebug.cpp", "memorydebug.h", "modulestate.cpp", "modulestate.h",
            "upcalls.cpp", "upcalls.h",
            "keyslots.cpp", "keyslots.h"],
}
MAPPING = {f"core/{name}": f"core/{concern}/{name}" for concern, names in CONCERNS.items() for name in names}

# "core/<file>" standing on its own or as "src/core/<file>", never the tail of a longer path.
_NAMES = "|".join(sorted((re.escape(name) for names in CONCERNS.values() for name in names), key=len, reverse=True))
PATH = re.compile(r"(?:(?<=src/)|(?<![\w./-]))core/(" + _NAMES + r")(?!\w)")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SELF = pathlib.PurePosixPath("scripts/move-core.py")


def git(root, *args):
    return subprocess.run(["git", *args], cwd=root, check=True, capture_output=True, text=True).stdout


def concern_of(name):
    return next(concern for concern, names in CONCERNS.items() if name in names)


def resort_includes(old_lines, new_lines):
    """Sorts again each run of quoted includes that held a rewritten line and was sorted."""
    out = list(new_lines)
    i = 0
    while i < len(out):
        if not INCLUDE.match(out[i]):
            i += 1
            continue
        j = i
        while j < len(out) and INCLUDE.match(out[j]):
            j += 1
        before, after = old_lines[i:j], out[i:j]
        if before != after:
            for key in (None, str.lower):
                if before == sorted(before, key=key):
                    out[i:j] = sorted(after, key=key)
                    break
        i = j
    return out


def rewrite(text):
    new = PATH.sub(lambda m: MAPPING["core/" + m.group(1)], text)
    if new == text:
        return text
    old_lines = text.split("\n")
    new_lines = new.split("\n")
    if len(old_lines) != len(new_lines):
        return new
    return "\n".join(resort_includes(old_lines, new_lines))


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    core = root / "src" / "core"
    unplaced = sorted(p.name for p in core.iterdir() if p.is_file() and f"core/{p.name}" not in MAPPING)
    if unplaced:
        for name in unplaced:
            print(f"src/core/{name}: no concern; add it to CONCERNS in scripts/move-core.py")
        print(f"move-core: {len(unplaced)} file(s) without a concern; nothing was changed", file=sys.stderr)
        return 1

    moved = 0
    for old, new in MAPPING.items():
        source, target = root / "src" / old, root / "src" / new
        if not source.exists():
            if not target.exists():
                print(f"src/{old}: not in the tree; skipped")
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        git(root, "mv", f"src/{old}", f"src/{new}")
        moved += 1

    rewritten = 0
    for rel in git(root, "ls-files", "-z").split("\0"):
        if not rel or pathlib.PurePosixPath(rel) == SELF:
            continue
        path = root / rel
        if not path.is_file() or path.is_symlink():
            continue
        try:
            text = path.read_text(encoding="utf-8")
        except (UnicodeDecodeError, OSError):
            continue
        new = rewrite(text)
        if new != text:
            path.write_text(new, encoding="utf-8")
            rewritten += 1

    if moved or rewritten:
        print(f"move-core: {moved} file(s) moved, paths rewritten in {rewritten} file(s)")
    else:
        print("move-core: nothing to do; core is in its sub-folders")
    return 0


if __name__ == "__main__":
    sys.exit(main())
