#!/usr/bin/env python3
# Reads the records of `layout_display_property --latex` and asks SymPy
# whether the LaTeX written at each width means the oracle expression beside
# it: the text is read back with SymPy's LaTeX parser (its lark backend),
# after the few spellings of the writer that parser does not know are put
# into ones it does. Prints the cases that differ or that it cannot read.
#
#   layout_display_property --latex 1 400 | python3 latex_property_check.py
#
# The lark backend needs SymPy 1.13 or later and the lark module (Debian
# python3-lark); with a SymPy from elsewhere, put the Debian module on
# PYTHONPATH by itself.
import re
import sys

sys.set_int_max_str_digits(100000)

import lark
from sympy import E, Float, Rational, Symbol
from sympy.core.function import AppliedUndef
from sympy.parsing.latex import parse_latex

from display_property_check import NAMES, Slow, equal, main, to_sympy

CALLS = {'sin': r'\sin', 'exp': r'\exp', 'f': 'f', 'g': 'g', 'h': 'h'}


def body(tex):
    """The math of a display, its lines joined."""
    tex = tex.replace('\\n', '\n')
    if tex.startswith('\\tavixmultiline{'):
        tex = tex[len('\\tavixmultiline{'):].rstrip()
        assert tex.endswith('}')
        tex = tex[:-1]
        # A fold is no space of the text's own.
        tex = re.sub(r'(?<!\\\\)\n', '', tex)
        # A line that continues a script opens it again: the scripts closed
        # at the end of the line before and opened here are one.
        lines = re.split(r' \\\\\n', tex)
        joined = lines[0]
        for line in lines[1:]:
            m = re.match(r'(\{\})?(\\tavixIndent\{\d+\} )?((\{\})?[\^_]\{)+', line)
            k = len(re.findall(r'[\^_]\{', m.group(0))) if m else 0
            if not k or not joined.rstrip().endswith('}' * k):
                joined += ' \\\\\n' + line
                continue
            # The closing braces of this line close the scripts opened there.
            joined = joined.rstrip()[:-k] + line[m.end():]
        tex = joined
        # A number cut at a line end carries a backslash there.
        tex = re.sub(r'\\backslash\s*\\\\\n(\{\})?(\\tavixIndent\{\d+\})?\s*', '', tex)
        tex = re.sub(r'\\\\\n(\{\})?', ' ', tex)
        tex = re.sub(r'\\tavixIndent\{\d+\}', ' ', tex)
    else:
        tex = tex.strip()
        assert tex.startswith('\\[') and tex.endswith('\\]'), tex
        tex = tex[2:-2]
    return re.sub(r'(?<!\\\\)\n', '', tex).replace('\n', ' ')


def closing(tex, at):
    """Where the parenthesis opened at at closes."""
    depth = 0
    for j in range(at, len(tex)):
        depth += {'(': 1, ')': -1}.get(tex[j], 0)
        if depth == 0:
            return j
    return len(tex) - 1


def notation_calls(tex):
    """sqrt, abs and factorial left as calls (too wide for their notation)
    in the notation the parser knows."""
    while True:
        m = re.search(r'\\mathrm\{(sqrt|abs|factorial)\}\s*\(', tex)
        if not m:
            return tex
        j = closing(tex, m.end() - 1)
        inner = tex[m.end() - 1:j + 1]
        shown = {'sqrt': '{\\sqrt{%s}}', 'abs': '{\\left|%s\\right|}', 'factorial': '{%s!}'}[m.group(1)]
        tex = tex[:m.start()] + shown % inner + tex[j + 1:]


def group_calls(tex):
    """Each call a group: sin(x)^2 is the call's square, as a reader takes
    it, and sin(x) + y a sum, where the parser would take the argument
    further."""
    opens, closes = [], []
    for m in re.finditer(r'(\\sin|\\exp|\b[fgh])\s*\(', tex):
        depth = 0
        for j in range(m.end() - 1, len(tex)):
            depth += {'(': 1, ')': -1}.get(tex[j], 0)
            if depth == 0:
                break
        opens.append(m.start())
        closes.append(j + 1)
    out = []
    for i, c in enumerate(tex):
        out.append('}' * closes.count(i) + '{' * opens.count(i) + c)
    return ''.join(out) + '}' * closes.count(len(tex))


def readable(tex):
    """The writer's spellings put into the parser's."""
    tex = tex.replace('{\\displaystyle ', '{')
    tex = tex.replace('\\!', ' ').replace('\\mbox{}', ' ')
    tex = re.sub(r'\\left\|\s*\\,', r'\\left|', tex)
    tex = re.sub(r'\\,\s*\\right\|', r'\\right|', tex)
    # A bracket whose partner is on another line closes itself with a strut.
    strut = r'\{\\vrule [^{}]*\}'
    tex = re.sub(r'\\left(\(|\[|\\\{|\||/)\s*%s\s*\\right\.' % strut, r' \1 ', tex)
    tex = re.sub(r'\\left\.\s*%s\s*\\right(\)|\]|\\\}|\|)' % strut, r' \1 ', tex)
    tex = re.sub(r'\\left\(|\\right\)', lambda m: m.group(0)[-1], tex)
    # A fold may part a name from its index or exponent.
    tex = re.sub(r'\s+(?=[_^])', '', tex)
    tex = re.sub(r',\s*\\,', ', ', tex)
    tex = tex.replace('\\mathrm{!}', '!')
    tex = notation_calls(tex)
    tex = re.sub(r'\\mathrm\{(\w+)\}\s*(?=\\left\(|\()',
                 lambda m: CALLS.get(m.group(1), '\\operatorname{%s}' % m.group(1)), tex)
    tex = group_calls(tex)
    # A bold e is the exponential's base.
    tex = tex.replace('\\textbf{e}', 'e')
    # A thin space between factors is their product; before the d of an
    # integral it is only space.
    tex = re.sub(r'\\,(?=\s*d[a-z]\b)', ' ', tex)
    tex = tex.replace('\\,', ' \\cdot ')
    # Decimals as the exact fractions they spell: the parser's floats carry
    # too few digits to tell a rounding from a fault.
    def exact(m):
        whole, _, part = m.group(0).partition('.')
        return '{\\frac{%s}{1%s}}' % ((whole + part).lstrip('0') or '0', '0' * len(part))
    tex = re.sub(r'\d+\.\d*|\.\d+', exact, tex)
    # Factors side by side where a line end took their thin space.
    tex = re.sub(r'(\)|\\right\)|\})\s*(?=[(a-zA-Z0-9]|\\(sqrt|frac|left|sin|exp))', r'\1 \\cdot ', tex)
    tex = re.sub(r'(?<=\d)\s*(?=[a-zA-Z(]|\s\d|\\(sqrt|frac|left|sin|exp))', r' \\cdot ', tex)
    return tex


def resolve(t):
    """One reading of an ambiguous parse: f(x) as a call, not f*x."""
    if isinstance(t, lark.Tree):
        options = [resolve(c) for c in t.children]
        return max(options, key=lambda e: len(e.atoms(AppliedUndef)))
    return t


def from_latex(tex):
    e = resolve(parse_latex(readable(body(tex)), backend='lark'))
    # Decimal numbers as the exact values they spell; the indexed names and
    # the unknown functions as the oracle's.
    e = e.xreplace({f: Rational(str(f)) for f in e.atoms(Float)})
    subs = {Symbol('T_{%d}' % i): NAMES['T_%d' % i] for i in (1, 2, 3)}
    subs[Symbol('e')] = E
    e = e.xreplace(subs)
    e = e.replace(lambda a: isinstance(a, AppliedUndef) and a.func.__name__ in NAMES,
                  lambda a: NAMES[a.func.__name__](*a.args))
    return e


def check(rec):
    if rec.get('kind') != 'normal':
        return 0
    problems = []
    # The floats exact, as the text's decimals are read.
    oracle = to_sympy(re.sub(r"Float\('(-?\d+)e(-?\d+)', 60\)", r'(Rational(\1)*Rational(10)**(\2))', rec['sympy']),
                      False)
    seen = set()
    for w in rec['widths']:
        tex = w.get('latex', '')
        if tex in seen:
            continue
        seen.add(tex)
        try:
            shown = from_latex(tex)
        except Slow:
            raise
        except (Exception, RecursionError) as e:  # noqa: BLE001
            problems.append('width %s unreadable: %s (%s)' % (w['width'], readable(body(tex)), str(e)[:200]))
            continue
        try:
            same = equal(oracle, shown)
        except Slow:
            raise
        except (Exception, RecursionError) as e:  # noqa: BLE001
            problems.append('width %s: SymPy failed %s' % (w['width'], e))
            continue
        if not same:
            problems.append('width %s reads as %s' % (w['width'], shown))
    if problems:
        print('case %s: %s' % (rec['case'], rec.get('source')))
        print('  oracle %s' % oracle)
        for p in problems:
            print('  ' + p)
        for w in rec['widths']:
            print('  width %s:\n%s' % (w['width'], w.get('latex', '').replace('\\n', '\n')))
    return 1 if problems else 0


if __name__ == '__main__':
    main(check, 20)
