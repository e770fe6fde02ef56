#!/usr/bin/python3
"""The POSIX layer's pages read by real readers.

Usage: metafile_consumers.py METAFILE_SCRIPT AFM_FOLDER

Records the drawing script as a classic and an enhanced metafile, converts
them with libwmf's wmf2svg and with emf2svg-conv, and checks that each SVG
holds every text of the script (with its colour) and every line and the
polyline, where the script put them: the readers scale the picture as they
like, so the mapping from logical units is fitted to the lines and must
then place every item within a small tolerance. When LibreOffice is
installed it converts the same files and must show the same texts.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile


class Item:
    def __init__(self, line):
        fields = line.split(" ")
        self.kind, self.font, self.colour = fields[0], int(fields[1]), int(fields[2])
        self.points = [tuple(map(int, p.split(","))) for p in fields[3:-2]]
        unhex = lambda h: b"" if h == "-" else bytes.fromhex(h)
        self.text, self.wmf_text = unhex(fields[-2]), unhex(fields[-1]).decode("utf-8")


def fit(pairs):
    """Least-squares a, b with svg = a * logical + b."""
    n = len(pairs)
    sx = sum(p for p, _ in pairs)
    sy = sum(q for _, q in pairs)
    sxx = sum(p * p for p, _ in pairs)
    sxy = sum(p * q for p, q in pairs)
    a = (n * sxy - sx * sy) / (n * sxx - sx * sx)
    return a, (sy - a * sx) / n


class Drawing:
    """What a reader's SVG shows: texts, lines and polylines in its units."""

    def __init__(self, texts, lines, polylines, size):
        self.texts, self.lines, self.polylines, self.size = texts, lines, polylines, size


def wmf2svg(path, out):
    subprocess.run(["wmf2svg", "-o", out, path], check=True)
    svg = open(out, "rb").read().decode("latin-1")
    texts = []
    for style, matrix, text in re.findall(
            r'<text [^>]*style="([^"]*)" transform="matrix\(([^)]*)\)"\s*>([^<]*)</text>', svg):
        m = [float(v) for v in matrix.split()]
        fill = re.search(r"fill:(\w+)", style).group(1)
        texts.append((text.encode("latin-1").decode("cp1252", errors="replace"), m[4], m[5],
                      "red" if fill == "red" else fill))
    lines = [((float(a), float(b)), (float(c), float(d)), float(w)) for a, b, c, d, w in re.findall(
        r'<line x1="([-\d.]+)" y1="([-\d.]+)" x2="([-\d.]+)" y2="([-\d.]+)"\s*style="stroke-width:([\d.]+)', svg)]
    polylines = [[tuple(map(float, p.split(","))) for p in pts.split()]
                 for pts in re.findall(r'<polyline points="([^"]*)"', svg)]
    size = tuple(map(float, re.search(r'<svg width="([\d.]+)" height="([\d.]+)"', svg).groups()))
    return Drawing(texts, lines, polylines, size)


def emf2svg(path, out):
    subprocess.run(["emf2svg-conv", "-i", path, "-o", out], check=True)
    svg = open(out, encoding="utf-8").read()
    texts = []
    for attrs, text in re.findall(r"<text ([^>]*)><!\[CDATA\[(.*?)\]\]></text>", svg):
        get = lambda name: re.search(r'(?:^|\s)' + name + r'="([^"]*)"', attrs).group(1)
        fill = get("fill")
        texts.append((text, float(get("x")), float(get("y")), "red" if fill == "#FF0000" else "black"))
    lines, polylines = [], []
    for d, width in re.findall(r'<path d="([^"]*)" stroke="#\w+" stroke-width="([\d.]+)"', svg):
        points = [tuple(map(float, p.split(","))) for p in re.findall(r"[-\d.]+,[-\d.]+", d)]
        if len(points) == 2:
            lines.append((points[0], points[1], float(width)))
        else:
            polylines.append(points)
    size = tuple(map(float, re.search(r'<svg [^>]*width="([\d.]+)" height="([\d.]+)"', svg).groups()))
    return Drawing(texts, lines, polylines, size)


def check(name, drawing, items, classic):
    problems = []
    want_lines = [i for i in items if i.kind == "line"]
    want_texts = [i for i in items if i.kind == "text"]
    if len(drawing.lines) != len(want_lines):
        return [f"{name}: {len(drawing.lines)} lines, not {len(want_lines)}"]
    fx = fit([(i.points[k][0], l[k][0]) for i, l in zip(want_lines, drawing.lines) for k in (0, 1)])
    fy = fit([(i.points[k][1], l[k][1]) for i, l in zip(want_lines, drawing.lines) for k in (0, 1)])
    place = lambda p: (fx[0] * p[0] + fx[1], fy[0] * p[1] + fy[1])
    tolerance = 0.005 * max(drawing.size)

    def near(p, q):
        return abs(p[0] - q[0]) <= tolerance and abs(p[1] - q[1]) <= tolerance

    for item, line in zip(want_lines, drawing.lines):
        if not (near(place(item.points[0]), line[0]) and near(place(item.points[1]), line[1])):
            problems.append(f"{name}: width {item.font} line at {line[:2]}, not {list(map(place, item.points))}")
    if classic:
        widths = [line[2] for line in drawing.lines]
        if widths[1:] != sorted(widths[1:]) or not widths[9] > widths[1]:
            problems.append(f"{name}: stroke widths do not follow the pens: {widths}")
    polyline = next(i for i in items if i.kind == "polyline")
    if len(drawing.polylines) != 1 or len(drawing.polylines[0]) != 5 or not all(
            near(place(p), q) for p, q in zip(polyline.points, drawing.polylines[0])):
        problems.append(f"{name}: polyline {drawing.polylines}, not {list(map(place, polyline.points))}")
    if len(drawing.texts) != len(want_texts):
        problems.append(f"{name}: {len(drawing.texts)} texts, not {len(want_texts)}")
    for item in want_texts:
        text = item.wmf_text if classic else (
            item.text.decode("latin-1") if item.font % 4 == 3 else item.text.decode("utf-8"))
        colour = "red" if item.colour == 0x0000FF else "black"
        found = [t for t in drawing.texts if t[0] == text]
        if not found:
            problems.append(f"{name}: no text {text!r} among {[t[0] for t in drawing.texts]}")
        elif not near(place(item.points[0]), found[0][1:3]):
            problems.append(f"{name}: {text!r} at {found[0][1:3]}, not {place(item.points[0])}")
        elif found[0][3] != colour:
            problems.append(f"{name}: {text!r} in {found[0][3]}, not {colour}")
    return problems


def libreoffice(path, out, items):
    office = shutil.which("soffice") or shutil.which("libreoffice")
    if not office:
        print(f"{os.path.basename(path)}: LibreOffice is not installed; skipped")
        return []
    # A profile of its own: another LibreOffice running on the machine (a
    # second test run, a user's session) holds the shared one's lock, and
    # this conversion then fails at once.
    profile = pathlib.Path(out, "office-profile").as_uri()
    subprocess.run([office, f"-env:UserInstallation={profile}", "--headless", "--convert-to", "svg",
                    "--outdir", out, path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    svg = open(os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".svg"), encoding="utf-8").read()
    shown = "".join(re.findall(r">([^<]+)<", svg))
    missing = [i.wmf_text for i in items if i.kind == "text" and i.font % 4 != 3
               and "?" not in i.wmf_text and i.wmf_text.replace(" ", "") not in shown.replace(" ", "")]
    return [f"LibreOffice {os.path.basename(path)}: texts missing: {missing}"] if missing else []


def main():
    tool, afm = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="metafile")
    try:
        subprocess.run([tool, afm, work], check=True)
        items = [Item(l) for l in open(os.path.join(work, "items.txt")).read().splitlines()]
        wmf, emf = os.path.join(work, "script.wmf"), os.path.join(work, "script.emf")
        problems = check("wmf2svg", wmf2svg(wmf, os.path.join(work, "w.svg")), items, True)
        problems += check("emf2svg", emf2svg(emf, os.path.join(work, "e.svg")), items, False)
        for path in (wmf, emf):
            problems += libreoffice(path, work, items)
        for p in problems:
            print(p)
        print(f"consumers: {'passed' if not problems else f'{len(problems)} problems'}")
        return 1 if problems else 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
