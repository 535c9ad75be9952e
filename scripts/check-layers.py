#!/usr/bin/env python3
"""Fails when an include runs up the floors of the program.

Floors from the bottom; a file may include its own floor and the floors below it. A lower
floor that must reach a higher one does so through a callback slot in core/upcalls.h,
bound at start-up, never through an include.
"""
import pathlib
import re
import sys

FLOORS = [
    ("device layer", ["device"]),
    ("core", ["core"]),
    ("till link, dialogs, card bridge", ["comms", "dlgs", "eft"]),
    ("sale engine", ["sale"]),
    ("order screen, floor plan", ["orderscreen", "floorplan"]),
    ("app", ["app", "main.cpp"]),
]
FLOOR_OF = {folder: (i, name) for i, (name, folders) in enumerate(FLOORS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def floor_of(path_in_src):
    first = path_in_src.split("/", 1)[0]
    return FLOOR_OF.get(first)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    src = root / "src"
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        rel = file.relative_to(src).as_posix()
        here = floor_of(rel)
        if here is None:
            faults.append(f"src/{rel}: lies in no floor; add its folder to scripts/check-layers.py")
            continue
        in_qt = rel.startswith("device/qt/")
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, target = m.groups()
            if kind == "<":
                if target.startswith("Q") and not in_qt:
                    faults.append(f"src/{rel}:{number}: includes <{target}>; Qt is used only below src/device/qt/")
                continue
            there = floor_of(target)
            if there is None:
                continue
            if target.startswith("device/qt/") and not (in_qt or rel == "main.cpp"):
                faults.append(f"src/{rel}:{number}: includes \"{target}\"; only main.cpp reaches the Qt window")
            if there[0] > here[0]:
                faults.append(f"src/{rel}:{number}: includes \"{target}\", which runs up from the {here[1]} "
                              f"to the {there[1]}; call up through a slot in core/upcalls.h instead")
    for fault in faults:
        print(fault)
    if faults:
        print(f"layers: {len(faults)} include(s) run up the floors", file=sys.stderr)
        return 1
    print("layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
