#!/usr/bin/env bash
# Results in two dimensions as a user sees them: tavixterm with kernhost and
# the stand-in engine in a tmux pane, statements typed at the prompt, the
# screen read back. Fractions, powers, calls with a notation of their own,
# an integral, a matrix and a fixture sent by the stand-in, at 80 and at 40
# columns; prettyprint=0 goes back to one line.
# Usage: twod_session.sh TAVIXTERM WORKDIR
set -u
tavixterm=$1
work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
export HOME=$work
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 0; }
sock="tvx2d$$"
. "$here/session_tmux.sh"
trap 't kill-server 2>/dev/null' EXIT

# type NAME STATEMENT: typed at the prompt, ended with ";" and Enter
type_statement() {
  t send-keys -t "$1" -l "$2"
  t send-keys -t "$1" -l '\;'
  t send-keys -t "$1" Enter
}

# screen_has NAME LINE...: each LINE (a fixed text) is a whole line of the
# screen once the leading blanks that centre results are taken off
screen_has() {
  local name=$1 screen
  shift
  screen=$(t capture-pane -p -J -t "$name" | sed 's/^ *//; s/ *$//')
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$screen" || fail "$name: no line '$line' on the screen:"$'\n'"$screen"
  done
}

for columns in 80 40; do
  name=w$columns
  t new-session -d -s "$name" -x "$columns" -y 100 "env TERM=xterm-256color '$tavixterm' -q; sleep 60"
  for s in '(a+b)/(c-d)^2' 'abs(x/y)' '`+=`(a, b)' 'int(f(x), x = a .. b)' 'MATRIX([[1, 2], [3, 4]])' \
           'PIECEWISE([-x, x < 0], [x, otherwise])' 'standin_show("calls.m")' 'standin_show("piecewise.m")' \
           'standin_show("matrix.m")' 'standin_show("complex.m")' \
           'standin_show("complex_quotient.m")' 'interface(prettyprint=0)' '(a+b)/(c-d)^2' 'standin_pushv(20, "the end\n")'; do
    type_statement "$name" "$s"
  done
  wait_for "$name" '^the end' || continue
  screen_has "$name" 'a + b' '--------' '2' '(c - d)' '| x/y |' 'a += b' \
    '/' '|   f(x) dx' '[1    2]' '[3    4]' '(a+b)/(c-d)^2' \
    '{ -x          x < 0' '{ x         otherwise' \
    '{  ----          0 < x <= 1' '{ 1 - ---        otherwise' \
    '[1     -1/2       x   ]' '[y      0      3 x - y]' \
    '2 I x + (1 + 2 I) y - z I'
  screen=$(t capture-pane -p -J -t "$name")
  printf '%s\n' "$screen" >"$name.screen"
  # a complex numerator over a denominator too wide for a bar at 40
  # columns: in parentheses before the slash, as a sum is
  if [ "$columns" = 40 ]; then
    screen_has "$name" '(1 + 2 I)/(alpha beta gamma delta'
  else
    screen_has "$name" '1 + 2 I' 'alpha beta gamma delta epsilon zeta theta'
  fi
  # the fixture's integral of a quotient, drawn inside the call
  grep -q '|  ---- dx)$' <<<"$screen" || fail "$name: calls.m fixture:"$'\n'"$screen"
  # nothing runs past the right edge: results are laid out one column narrower
  grep -q ".\{$columns\}" <<<"$(grep -v '^standin_\|^MATRIX\|^int(\|^PIECEWISE' <<<"$screen")" &&
    fail "$name: a line as wide as the pane:"$'\n'"$screen"
  # the fraction is centred on the screen, so it starts further left at 40
  indent=$(grep -m1 -- '--------' <<<"$screen" | sed 's/-.*//' | wc -c)
  [ "$columns" = 80 ] && [ "$indent" -lt 30 ] && fail "w80: the fraction is not centred:"$'\n'"$screen"
  [ "$columns" = 40 ] && [ "$indent" -gt 20 ] && fail "w40: the fraction is not centred:"$'\n'"$screen"
done

# With no screen width (infinity) a result is laid out on a page far wider
# than the pane, so that nothing is broken; it stands at the left edge all
# the same, not centred thousands of blanks to the right, and a sum longer
# than the pane stays one row, which the pane wraps.
long=$(seq -s+ -f 'x%g' 1 30)
long_shown=$(seq -s' + ' -f 'x%g' 1 30)
t new-session -d -s inf -x 80 -y 100 "env TERM=xterm-256color '$tavixterm' -q; sleep 60"
for s in 'interface(screenwidth=infinity)' '(a+b)/(c-d)^2' "$long" 'b := 1' 'standin_pushv(20, "the end\n")'; do
  type_statement inf "$s"
done
if wait_for inf '^the end'; then
  screen=$(t capture-pane -p -J -S - -t inf | sed 's/ *$//')
  printf '%s\n' "$screen" >inf.screen
  for line in ' a + b' '--------' '       2' '(c - d)' "$long_shown" 'b := 1'; do
    grep -qxF -- "$line" <<<"$screen" || fail "inf: no line '$line' at the left edge:"$'\n'"$screen"
  done
  # the pane's rows, as wrapped: a few for the long sum, none of blanks only
  rows=$(t capture-pane -p -S - -t inf | awk '/^the end/ { print NR; exit }')
  [ "$rows" -lt 40 ] || fail "inf: the session took $rows rows of the pane"
fi

# Names with an assumption mark lose it under showassumed 0 and 2, and are
# listed under 2; the name ~ alone is no such name and shows whole.
t new-session -d -s assumed -x 80 -y 100 "env TERM=xterm-256color '$tavixterm' -q; sleep 60"
for s in 'interface(showassumed=0)' '`~`[sin]' 'interface(showassumed=2)' 'f(`~`, `y~`)' \
         'standin_pushv(20, "the end\n")'; do
  type_statement assumed "$s"
done
if wait_for assumed '^the end'; then
  screen_has assumed '~[sin]' 'f(~, y)' 'with assumptions on y'
fi

echo "failures: $failures"
[ "$failures" = 0 ]
