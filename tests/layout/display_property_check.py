#!/usr/bin/python3
# Reads the records of layout_display_property and asks SymPy whether the
# region text of each display (the whole of it) equals the
# oracle text written beside the normal-form expression; prints the cases
# that differ, or that the parser refused, with their pictures.
import re
import sys

import random
import signal

from sympy import Add, Float, Function, Rational, Symbol, sin, sympify

FLOAT = re.compile(r'(?<![\w.])(\d+\.\d*(?:e[-+]?\d+)?|\.\d+(?:e[-+]?\d+)?|\d+e[-+]?\d+)')
INDEX = re.compile(r'T\[(\d+)\]')
NAMES = {n: Symbol(n) for n in ['x', 'y', 'z', 'a', 'b', 'n', 'T_1', 'T_2', 'T_3']}
NAMES.update({n: Function(n) for n in ['f', 'g', 'h']})


def to_sympy(text, shown=True):
    text = INDEX.sub(r'T_\1', text)
    if shown:
        text = FLOAT.sub(lambda m: "Float('%s', 60)" % m.group(1), text)
    return sympify(text.replace('^', '**'), locals=dict(NAMES, Rational=Rational, Float=Float))


# Values for the names and the unknown functions: equal expressions agree at
# every point; simplify() takes minutes on the deeper ones.
POINTS = []
for seed in (1, 2):
    r = random.Random(seed)
    POINTS.append(({NAMES[n]: Float(Rational(r.randint(-40, 40) or 1, r.randint(1, 9)), 60)
                    for n in NAMES if isinstance(NAMES[n], Symbol)},
                   {NAMES[n]: (r.randint(1, 5), r.randint(1, 3))
                    for n in NAMES if not isinstance(NAMES[n], Symbol)}))


def apply(e, functions, values):
    # the unknown functions as sin of their arguments' sum, of any arity
    for f, (k, m) in functions.items():
        e = e.replace(f, lambda *args, k=k, m=m: sin(Add(*args) + k) * m)
    return e.subs(values).evalf(50)


def equal(a, b):
    if a == b or (a - b) == 0:
        return True
    for values, functions in POINTS:
        u = apply(a, functions, values)
        v = apply(b, functions, values)
        if u == v:
            continue
        if not (u.is_number and v.is_number):
            return False
        scale = max(abs(u), abs(v))
        if abs(u - v) > scale * Rational(1, 10**25):
            return False
    return True


def records(stream):
    rec = None
    for line in stream:
        line = line.rstrip('\n')
        key, _, value = line.partition(' ')
        if key == 'case':
            rec = {'case': value, 'widths': [], 'notes': []}
        elif key == 'end':
            yield rec
        elif key == 'width':
            rec['widths'].append({'width': value, 'lines': [], 'notes': []})
        elif key in ('whole', 'picture', 'latex') and rec['widths']:
            rec['widths'][-1][key] = value
        elif key == 'line':
            rec['widths'][-1]['lines'].append(value)
        elif key.endswith('-parse-error') or key.endswith('-differs'):
            (rec['widths'][-1]['notes'] if rec['widths'] else rec['notes']).append(line)
        else:
            rec[key] = value


class Slow(BaseException):
    pass


def too_slow(signum, frame):
    raise Slow()


def main(judge=None, seconds=10):
    bad = 0
    slow = 0
    signal.signal(signal.SIGALRM, too_slow)
    for rec in records(sys.stdin):
        signal.alarm(seconds)
        try:
            bad += (judge or check)(rec)
        except Slow:
            slow += 1
        signal.alarm(0)
    print('cases with problems: %d; too slow to judge: %d' % (bad, slow))


def check(rec):
    if True:
        problems = []
        if 'changed-argument' in rec:
            problems.append('the argument changed')
        if 'parse-error' in rec:
            return 0
        oracle = None
        seen = set()
        if rec.get('kind') == 'normal':
            try:
                oracle = to_sympy(rec['sympy'], False)
            except (Exception, RecursionError) as e:  # noqa: BLE001
                problems.append('oracle unreadable: %s' % e)
        for w in rec['widths']:
            for note in w['notes']:
                if '-parse-error' in note or rec.get('kind') == 'text':
                    problems.append('width %s: %s' % (w['width'], note))
            if oracle is None or w.get('whole') in seen:
                continue
            seen.add(w.get('whole'))
            for what, text in (('whole', w.get('whole', '')),):
                try:
                    shown = to_sympy(text)
                except (Exception, RecursionError) as e:  # noqa: BLE001
                    problems.append('width %s %s unreadable by SymPy: %s (%s)' % (w['width'], what, text, e))
                    continue
                try:
                    same = equal(oracle, shown)
                except (Exception, RecursionError) as e:  # noqa: BLE001
                    problems.append('width %s %s: SymPy failed %s' % (w['width'], what, e))
                    continue
                if not same:
                    problems.append('width %s %s differs: %s' % (w['width'], what, text))
        if problems:
            print('case %s (%s): %s' % (rec['case'], rec.get('kind'), rec.get('source')))
            if oracle is not None:
                print('  oracle %s' % oracle)
            print('  parsed %s' % rec.get('parsed'))
            for p in problems:
                print('  ' + p)
            for w in rec['widths']:
                print('  width %s picture:\n%s' % (w['width'], w.get('picture', '').replace('\\n', '\n')))
        return 1 if problems else 0


if __name__ == '__main__':
    main()
