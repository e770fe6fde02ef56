#!/usr/bin/env python3
"""Checks the text colour of every cell of the terminal colour chart.

Input: a file of lines "N TEXT", N a 256-colour index shown as a
background and TEXT the palette index of the text drawn on it (16 black,
231 white), as read from a real terminal's screen. Each background's CIE
lightness L* is computed here from its sRGB value; text must be black on
backgrounds lighter than a mid grey (L* above 53.39) and white otherwise.

The system colours 0-15 are taken at the levels the console draws them
with: 0.6 for 0-7, full for 8-15. The cube and the grey ramp are the usual
256-colour palette. Exit status 0 when all 256 cells are there and right.
"""
import sys

MID_GREY = 53.39


def srgb_to_linear(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def rgb(n):
    if n < 16:
        level = 0.6 if n < 8 else 1.0
        return tuple(level if n & bit else 0.0 for bit in (1, 2, 4))
    if n < 232:
        i = n - 16
        steps = (i // 36, i // 6 % 6, i % 6)
        return tuple((0 if s == 0 else 55 + 40 * s) / 255 for s in steps)
    grey = (8 + 10 * (n - 232)) / 255
    return (grey, grey, grey)


def lightness(n):
    r, g, b = rgb(n)
    if n < 16:
        # The console's bright level is full intensity, linear already.
        r, g, b = (c if c == 1.0 else srgb_to_linear(c) for c in (r, g, b))
    else:
        r, g, b = (srgb_to_linear(c) for c in (r, g, b))
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    epsilon, kappa = 216 / 24389, 24389 / 27
    return 116 * y ** (1 / 3) - 16 if y > epsilon else kappa * y


def main(path):
    seen = {}
    with open(path) as f:
        for line in f:
            n, text = map(int, line.split())
            if n in seen:
                print(f"cell {n} shown twice")
                return 1
            seen[n] = text
    failures = 0
    for n in range(256):
        if n not in seen:
            print(f"cell {n} missing")
            failures += 1
            continue
        want = 16 if lightness(n) > MID_GREY else 231
        if seen[n] != want:
            print(f"cell {n}: L*={lightness(n):.3f}, text {seen[n]}, expected {want}")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
