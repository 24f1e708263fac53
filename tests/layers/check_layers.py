#!/usr/bin/env python3
"""Checks that every source and header includes only its own folder and the folders its
library links (the layer lists that CMake passes as FOLDER=USED,USED...; an entry may also
name single headers, as the simulator's does). Exits 1 and names each upward include."""
import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--plant", action="append", default=[],
                        help="FILE:HEADER, an include to pretend FILE has (to see the check fail)")
    parser.add_argument("root")
    parser.add_argument("layers", nargs="+", help="FOLDER=ALLOWED,ALLOWED...")
    args = parser.parse_args()

    root = pathlib.Path(args.root)
    allowed = {}
    for entry in args.layers:
        folder, _, uses = entry.partition("=")
        allowed[folder] = {u for u in uses.split(",") if u}
    planted = {}
    for p in args.plant:
        file, _, header = p.partition(":")
        planted.setdefault(file, []).append(header)

    faults = []
    checked = 0
    for folder, uses in sorted(allowed.items()):
        for path in sorted((root / folder).glob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            name = f"{folder}/{path.name}"
            includes = INCLUDE.findall(path.read_text(encoding="utf-8")) + planted.get(name, [])
            checked += 1
            for inc in includes:
                top = inc.split("/", 1)[0]
                if "/" not in inc or top == folder or top not in allowed:
                    continue  # own folder, or not one of ours (a system or Qt header)
                if top in uses or inc in uses:
                    continue
                faults.append(f"{name} includes {inc}: {folder} may use only "
                              f"{', '.join(sorted(uses)) or 'nothing of ours'}")
    for f in faults:
        print(f)
    print(f"{checked} files checked, {len(faults)} upward includes")
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
