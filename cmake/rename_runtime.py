#!/usr/bin/env python3
"""Gives the toolchain's C++ runtime DLLs names of our own.

    rename_runtime.py --map OLD=NEW... --copy SOURCE DEST...   copies, with every OLD name replaced
    rename_runtime.py --map OLD=NEW... --check FILE...         fails when a FILE still names an OLD

A DLL name sits in a binary as a zero-terminated string: in the import tables of the runtime DLLs
(which import each other), in the export directory's own name, in the import libraries' name
records, and in the start-up object every DLL links, which looks up the unwinder DLL by name to
register its exception tables. Each new name has the length of the old one, so every string is
replaced in place and no offset in the file moves.
"""
import argparse
import os
import sys


def parse_maps(maps):
    pairs = []
    for m in maps:
        old, sep, new = m.partition("=")
        if not sep or len(old) != len(new):
            sys.exit(f"rename_runtime: {m!r}: the new name must have the old one's length")
        pairs.append((old.encode("ascii"), new.encode("ascii")))
    return pairs


def leftovers(data, pairs):
    lower = data.lower()
    return [old.decode() for old, _ in pairs if old.lower() in lower]


def copy(source, dest, pairs):
    with open(source, "rb") as f:
        data = f.read()
    for old, new in pairs:
        data = data.replace(old + b"\0", new + b"\0")
    left = leftovers(data, pairs)
    if left:
        sys.exit(f"rename_runtime: {source} names {', '.join(left)} where it cannot be replaced")
    os.makedirs(os.path.dirname(dest) or ".", exist_ok=True)
    temp = dest + ".tmp"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, dest)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--map", action="append", default=[], required=True)
    parser.add_argument("--copy", nargs=2, action="append", default=[], metavar=("SOURCE", "DEST"))
    parser.add_argument("--check", nargs="+", default=[])
    args = parser.parse_args()
    pairs = parse_maps(args.map)
    for source, dest in args.copy:
        copy(source, dest, pairs)
    failed = False
    for path in args.check:
        with open(path, "rb") as f:
            left = leftovers(f.read(), pairs)
        if left:
            print(f"{path} names the common runtime DLL {', '.join(left)}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
