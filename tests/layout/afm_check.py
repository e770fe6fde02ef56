#!/usr/bin/python3
"""Checks the AFM reader against fontTools' afmLib, an independent reader.

Usage: afm_check.py AFM_DUMP FILE...

For every file: the widths and left bearings by code (what the devices
measure with), the global bounding box, every character record, every kern
pair and every composite must be what afmLib reads.
"""
import subprocess
import sys

from fontTools import afmLib


def dump(tool, parts, path):
    out = subprocess.run([tool, str(parts), path], check=True, capture_output=True,
                         text=True, encoding="latin-1").stdout.splitlines()
    assert out[0] == "result 0", f"{path}: parts {parts}: {out[0]}"
    return [line.split(" ") for line in out[1:]]


def check(tool, path):
    ref = afmLib.AFM(path)
    problems = []

    lines = dump(tool, 1 | 2, path)
    widths = {int(l[1]): (int(l[2]), int(l[3])) for l in lines if l[0] == "width"}
    want = {code: (w, box[0]) for code, w, box in ref._chars.values() if 0 <= code <= 255}
    if widths != want:
        problems.append(f"widths by code differ: {sorted(set(widths.items()) ^ set(want.items()))[:5]}")
    bbox = next(l[2:] for l in lines if l[:2] == ["global", "FontBBox"])
    if tuple(map(int, bbox)) != tuple(ref._attrs["FontBBox"]):
        problems.append(f"FontBBox {bbox} != {ref._attrs['FontBBox']}")

    lines = dump(tool, 4 | 8 | 16 | 32, path)
    chars = {l[1]: (int(l[2]), int(l[3]), tuple(map(int, l[5:9]))) for l in lines if l[0] == "char"}
    if len([l for l in lines if l[0] == "char"]) != len(ref._chars) or chars != ref._chars:
        problems.append("character records differ")
    kerns = {(l[1], l[2]): int(l[3]) for l in lines if l[0] == "kern"}
    if kerns != ref._kerning:
        problems.append(f"kern pairs differ: {len(kerns)} against {len(ref._kerning)}")
    comps = {}
    for l in lines:
        if l[0] == "composite":
            current = comps.setdefault(l[1], [])
        elif l[0] == "part":
            current.append((l[1], int(l[2]), int(l[3])))
    if comps != ref._composites:
        problems.append("composites differ")
    return problems


def main():
    tool, files = sys.argv[1], sys.argv[2:]
    failed = 0
    for path in files:
        problems = check(tool, path)
        print(f"{path}: {'ok' if not problems else '; '.join(problems)}")
        failed += bool(problems)
    print(f"{len(files) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
