#!/usr/bin/env python3
"""Fails when an include runs up the floors of the program, or up the order inside a floor.

Floors from the bottom; a file may include its own floor and the floors below it. Inside a
floor the folders have an order of their own, from the bottom too: a folder may include
itself and the folders before it on its floor. A lower floor or folder that must reach a
higher one does so through a callback slot in core/lib/upcalls.h, bound at start-up, never
through an include.

core/ is one floor of concerns, each a sub-folder (CORE_CONCERNS). They use each other both
ways (the settings object and the utility library lean on one another), so they have no
order among themselves; a file of core lies in one of them once the sub-folders exist.
"""
import pathlib
import re
import sys

# Each floor: its name and its folders in their order, the lowest first.
FLOORS = [
    ("device layer", [("device", "device layer")]),
    ("core", [("core", "core")]),
    ("till link, dialogs, card bridge", [("eft", "card bridge"), ("dlgs", "dialogs"), ("comms", "till link")]),
    ("sale engine", [("sale", "sale engine")]),
    ("order screen, floor plan", [("orderscreen", "order screen"), ("floorplan", "floor plan")]),
    ("app", [("app", "app"), ("main.cpp", "start-up")]),
]
CORE_CONCERNS = ["xml", "text", "settings", "programming", "sale", "lib"]

PLACE_OF = {
    folder: (floor, rank, floor_name, label)
    for floor, (floor_name, folders) in enumerate(FLOORS)
    for rank, (folder, label) in enumerate(folders)
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def place_of(path_in_src):
    first = path_in_src.split("/", 1)[0]
    return PLACE_OF.get(first)


def core_fault(src, rel):
    """Why a file of core lies outside core's concerns, or None."""
    parts = rel.split("/")
    if parts[0] != "core":
        return None
    split = any((src / "core" / concern).is_dir() for concern in CORE_CONCERNS)
    if len(parts) == 2:
        if split:
            return f"src/{rel}: lies in no concern of core; move it into one of core/{{{','.join(CORE_CONCERNS)}}}/"
        return None
    if parts[1] not in CORE_CONCERNS:
        return f"src/{rel}: lies in no concern of core; add core/{parts[1]}/ to scripts/check-layers.py"
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    src = root / "src"
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        rel = file.relative_to(src).as_posix()
        here = place_of(rel)
        if here is None:
            faults.append(f"src/{rel}: lies in no floor; add its folder to scripts/check-layers.py")
            continue
        fault = core_fault(src, rel)
        if fault:
            faults.append(fault)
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
            there = place_of(target)
            if there is None:
                continue
            if target.startswith("device/qt/") and not (in_qt or rel == "main.cpp"):
                faults.append(f"src/{rel}:{number}: includes \"{target}\"; only main.cpp reaches the Qt window")
            if there[0] > here[0]:
                faults.append(f"src/{rel}:{number}: includes \"{target}\", which runs up from the {here[2]} "
                              f"to the {there[2]}; call up through a slot in core/lib/upcalls.h instead")
            elif there[0] == here[0] and there[1] > here[1]:
                faults.append(f"src/{rel}:{number}: includes \"{target}\", which runs up the {here[2]} floor "
                              f"from the {here[3]} to the {there[3]}; call up through a slot in core/lib/upcalls.h instead")
    for fault in faults:
        print(fault)
    if faults:
        print(f"layers: {len(faults)} fault(s): includes that run up the floors, or files out of place",
              file=sys.stderr)
        return 1
    print("layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
