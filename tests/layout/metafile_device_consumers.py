#!/usr/bin/python3
"""The metafile corpus read by real readers.

Usage: metafile_device_consumers.py [EMULATOR...] CORPUS_TOOL AFM_FOLDER

Runs the corpus tool (under the emulator for the Windows build, whose pages
GDI records) into a fresh folder, then reads every page it wrote:
classic pages with libwmf's wmf2svg, enhanced ones with emf2svg-conv, and
pages with the placeable header also with Pillow's WMF reader. Each picture
must hold the texts of its expression, every text inside the picture, the
highlighted ones black and all others in the text colour (red); the
placeable header must carry the page's size and units and a checksum that
holds, and Pillow must size the picture from it.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from PIL import Image


def wmf_texts(path, out):
    subprocess.run(["wmf2svg", "-o", out, path], check=True)
    svg = open(out, "rb").read().decode("latin-1")
    size = tuple(map(float, re.search(r'<svg width="([\d.]+)" height="([\d.]+)"', svg).groups()))
    texts = []
    for style, matrix, text in re.findall(
            r'<text [^>]*style="([^"]*)" transform="matrix\(([^)]*)\)"\s*>([^<]*)</text>', svg):
        m = [float(v) for v in matrix.split()]
        fill = re.search(r"fill:(\w+)", style).group(1)
        texts.append((text.strip(), m[4], m[5], fill))
    return texts, size


def emf_texts(path, out):
    subprocess.run(["emf2svg-conv", "-i", path, "-o", out], check=True)
    svg = open(out, encoding="utf-8").read()
    size = tuple(map(float, re.search(r'<svg [^>]*width="([\d.]+)" height="([\d.]+)"', svg).groups()))
    texts = []
    for attrs, text in re.findall(r"<text ([^>]*)><!\[CDATA\[(.*?)\]\]></text>", svg, re.S):
        get = lambda name: re.search(r'(?:^|\s)' + name + r'="([^"]*)"', attrs).group(1)
        fill = {"#FF0000": "red", "#000000": "black"}.get(get("fill").upper(), get("fill"))
        texts.append((text.strip(), float(get("x")), float(get("y")), fill))
    return texts, size


def symbol_bytes(text):
    """GDI records Symbol-font text in the private-use block U+F020..U+F0FF;
    our writer as the bytes themselves (U+0020..U+00FF)."""
    return "".join(chr(ord(c) - 0xF000) if 0xF020 <= ord(c) <= 0xF0FF else c for c in text)


def check_texts(name, texts, size, want, highlighted):
    texts = [(symbol_bytes(t), x, y, fill) for t, x, y, fill in texts]
    problems = []
    shown = [t[0] for t in texts]
    for text in want:
        if text not in shown:
            problems.append(f"{name}: no text {text!r} among {shown}")
    for text, x, y, fill in texts:
        colour = "black" if text in highlighted else "red"
        if fill != colour:
            problems.append(f"{name}: {text!r} in {fill}, not {colour}")
        if not (-0.5 <= x <= size[0] + 0.5 and -0.5 <= y <= size[1] + 0.5):
            problems.append(f"{name}: {text!r} at {x}, {y} outside the picture {size}")
    return problems


def check_header(name, path, width, height, units):
    data = open(path, "rb").read()
    words = [int.from_bytes(data[i:i + 2], "little") for i in range(0, 22, 2)]
    expected = [0xCDD7, 0x9AC6, 0, 0, 0, width, height, units, 0, 0]
    checksum = 0
    for w in expected:
        checksum ^= w
    problems = []
    if words[:10] != expected or words[10] != checksum:
        problems.append(f"{name}: header {words}, not {expected + [checksum]}")
    with Image.open(path) as im:
        if im.format != "WMF" or im.info.get("wmf_bbox") != (0, 0, width, height):
            problems.append(f"{name}: Pillow read {im.format} {im.info}")
        if im.size != (width * 72 // units, height * 72 // units):
            problems.append(f"{name}: Pillow sized it {im.size}")
    return problems


def check_enhanced_header(name, path, width, height, units):
    """The frame in 0.01 mm is the page; Pillow must take the header."""
    data = open(path, "rb").read()
    frame = [int.from_bytes(data[24 + 4 * i:28 + 4 * i], "little", signed=True) for i in range(4)]
    want = [0, 0, width * 2540 // units, height * 2540 // units]
    problems = [] if frame == want else [f"{name}: frame {frame}, not {want}"]
    with Image.open(path) as im:
        if im.format != "WMF" or im.size[0] <= 0 or im.size[1] <= 0:
            problems.append(f"{name}: Pillow read {im.format} {im.size} {im.info}")
    return problems


def main():
    *emulator, tool, afm = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="metafile_corpus")
    try:
        folder = work
        if emulator:
            folder = "Z:" + work.replace("/", "\\")  # Wine's drive for the whole file system
        subprocess.run(emulator + [tool, folder, afm], check=True)
        problems = []
        count = 0
        for line in open(os.path.join(work, "items.txt")).read().splitlines():
            path, width, height, units, want, highlighted = line.split(" ")
            path = os.path.join(work, re.split(r"[\\/]", path)[-1])
            unhex = lambda h: [] if h == "-" else [bytes.fromhex(x).decode("utf-8") for x in h.split(",")]
            want, highlighted = unhex(want), unhex(highlighted)
            width, height, units = int(width), int(height), int(units)
            name = os.path.basename(path)
            svg = os.path.join(work, name + ".svg")
            if name.endswith(".emf"):
                texts, size = emf_texts(path, svg)
                problems += check_enhanced_header(name, path, width, height, units)
            else:
                texts, size = wmf_texts(path, svg)
            problems += check_texts(name, texts, size, want, highlighted)
            if name.endswith("_p.wmf"):
                problems += check_header(name, path, width, height, units)
            count += 1
        if count != 3 * 9:
            problems.append(f"{count} pages written, not {3 * 9}")
        for p in problems:
            print(p)
        print(f"corpus consumers: {'passed' if not problems else f'{len(problems)} problems'} ({count} pages)")
        return 1 if problems else 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
