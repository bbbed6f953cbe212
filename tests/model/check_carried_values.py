"""Independent check that a written project carries its unread values unchanged.

Usage: check_carried_values.py READ WRITTEN [READ WRITTEN]...

Each READ is the JSON that was read (a project state, or a "project.json" document holding
one under "state"); WRITTEN is what the program wrote after reading it. For each value
a state carries without reading it ("audio", "interactionMode", "motion",
"randomizeMode", "project"):
  - a value that was missing or null in READ is absent from WRITTEN;
  - any other value is present in WRITTEN and equal to READ's by Python's equality, and
    beyond that of the same kinds throughout: an integer stays an integer of the same
    value (also above 2^63), a float stays a float, and -0.0 keeps its sign.

Prints one line per fault, naming the WRITTEN file, and exits with status 1 when there is
any; otherwise prints "ok: ..." and exits with status 0.
"""
import json
import math
import sys

CARRIED_KEYS = ("audio", "interactionMode", "motion", "randomizeMode", "project")


def state_of(document):
    if isinstance(document, dict) and "state" in document:
        return document["state"]
    return document


def same_kinds(read, written, path, faults):
    if type(read) is not type(written):
        faults.append(f"{path}: {type(read).__name__} became {type(written).__name__}")
    elif isinstance(read, float):
        if math.copysign(1.0, read) != math.copysign(1.0, written):
            faults.append(f"{path}: the sign of {read!r} became that of {written!r}")
    elif isinstance(read, list):
        for index, (a, b) in enumerate(zip(read, written)):
            same_kinds(a, b, f"{path}[{index}]", faults)
    elif isinstance(read, dict):
        for key in read:
            if key in written:
                same_kinds(read[key], written[key], f"{path}.{key}", faults)


def check_pair(read_name, written_name, faults):
    with open(read_name, encoding="utf-8") as file:
        read = state_of(json.load(file))
    with open(written_name, encoding="utf-8") as file:
        written = state_of(json.load(file))

    compared = 0

    for key in CARRIED_KEYS:
        value = read.get(key) if isinstance(read, dict) else None
        if value is None:
            if key in written:
                faults.append(f"{written_name}: {key}: written although it was missing or null")
            continue
        compared += 1
        pair_faults = []
        if key not in written:
            pair_faults.append(f"{key}: missing from the written state")
        elif written[key] != value:
            pair_faults.append(f"{key}: {written[key]!r} is not {value!r}")
        else:
            same_kinds(value, written[key], key, pair_faults)
        faults.extend(f"{written_name}: {fault}" for fault in pair_faults)

    return compared


def main():
    names = sys.argv[1:]
    if not names or len(names) % 2 != 0:
        print("usage: check_carried_values.py READ WRITTEN [READ WRITTEN]...")
        return 2

    faults = []
    compared = 0

    for read_name, written_name in zip(names[0::2], names[1::2]):
        compared += check_pair(read_name, written_name, faults)

    for fault in faults:
        print(fault)

    if faults:
        return 1

    print(f"ok: pairs={len(names) // 2} carried={compared}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
