"""Independent check of the JSON that Quillmere writes, read with Python's own parser.

Usage: check_json_kinds.py [--int KEY]... [--bool KEY]... [--carried KEY]... FILE...

For every object in every file:
  - its keys are unique and in ascending code-point order, as written in the text;
  - a number under a key named with --int (directly or inside an array under it) is an
    integer, written without a fraction or exponent;
  - a value under a key named with --bool (directly or inside an array under it) is true
    or false;
  - every other number is a floating-point number ("20.0", not "20"), and no other key
    holds true or false;
  - a value under a key named with --carried is one the program carries without reading
    it: only the order of the keys of its objects is checked, not the kinds inside.

Prints one line per fault and exits with status 1 when there is any; otherwise prints a
summary of what was checked ("ok: ...") and exits with status 0.
"""
import argparse
import json
import sys


class Checker:
    def __init__(self, int_keys, bool_keys, carried_keys=()):
        self.int_keys = set(int_keys)
        self.bool_keys = set(bool_keys)
        self.carried_keys = set(carried_keys)
        self.faults = []
        self.counts = {"objects": 0, "floats": 0, "ints": 0, "bools": 0}

    def fault(self, path, text):
        self.faults.append(f"{path}: {text}")

    def check_value(self, value, path, key, carried=False):
        if isinstance(value, list):
            for index, element in enumerate(value):
                self.check_value(element, f"{path}[{index}]", key, carried)
        elif isinstance(value, Members):
            self.check_object(value, path, carried)
        elif carried:
            pass
        elif isinstance(value, bool):
            # bool before int: Python's bool is a kind of int.
            self.counts["bools"] += 1
            if key not in self.bool_keys:
                self.fault(path, f"true/false under {key!r}, which is no switch")
        elif key in self.bool_keys:
            self.fault(path, f"{value!r} under switch {key!r} is not true or false")
        elif isinstance(value, int):
            self.counts["ints"] += 1
            if key not in self.int_keys:
                self.fault(path, f"integer {value} under {key!r} should be written as a float")
        elif isinstance(value, float):
            self.counts["floats"] += 1
            if key in self.int_keys:
                self.fault(path, f"float {value!r} under {key!r} should be an integer")

    def check_object(self, members, path, carried=False):
        self.counts["objects"] += 1
        keys = [key for key, _ in members.pairs]
        for before, after in zip(keys, keys[1:]):
            if not before < after:
                self.fault(path, f"key {after!r} follows {before!r}")
        for key, value in members.pairs:
            self.check_value(value, f"{path}.{key}", key, carried or key in self.carried_keys)


class Members:
    """An object with its members in the order of the text."""

    def __init__(self, pairs):
        self.pairs = pairs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--int", dest="int_keys", action="append", default=[])
    parser.add_argument("--bool", dest="bool_keys", action="append", default=[])
    parser.add_argument("--carried", dest="carried_keys", action="append", default=[])
    parser.add_argument("files", nargs="+")
    arguments = parser.parse_args()

    checker = Checker(arguments.int_keys, arguments.bool_keys, arguments.carried_keys)

    for name in arguments.files:
        with open(name, encoding="utf-8") as file:
            document = json.load(file, object_pairs_hook=Members)
        checker.check_value(document, name, None)

    for fault in checker.faults:
        print(fault)

    if checker.faults:
        return 1

    summary = " ".join(f"{kind}={count}" for kind, count in checker.counts.items())
    print(f"ok: files={len(arguments.files)} {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
