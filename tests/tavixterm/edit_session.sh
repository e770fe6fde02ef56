#!/usr/bin/env bash
# Types into the line editor's test driver (edit_driver) in a detached tmux
# pane as a person would, and leaves in OUT what a test checks: the screen
# at the end (screen, with colours), the cursor column at marked moments
# (cursor-NAME) and the driver's exit status (status).
# Usage: edit_session.sh posix|windows|characters|narrow OUT DRIVER-COMMAND...
# (characters: lines of several-byte UTF-8 characters, typed one character
# at a time, on POSIX; narrow: a pane of 40 columns, for a driver given no
# screen width or a wider one; resize: a pane of 100 columns made 40 wide,
# then 30, while lines are edited, and 100 again to read the screen)
set -u
host=$1 out=$2; shift 2
mkdir -p "$out"
# A server of its own, its socket in OUT (a path that may hold blanks).
tmux() { command tmux -f /dev/null -S "$out/tmux" "$@"; }
quoted=$(printf '%q ' "$@")
pane="$quoted; echo \$? > $(printf %q "$out/status"); sleep 60"
columns=100
[ "$host" = narrow ] && columns=40
TERM=xterm-256color tmux new-session -d -x $columns -y 60 "bash --norc -c $(printf %q "$pane")" || exit 1

wait_for() {
  for _ in $(seq 1 600); do
    tmux capture-pane -p -t 0 2>/dev/null | grep -qF -- "$1" && return 0
    [ -s "$out/status" ] && break
    sleep 0.05
  done
  echo "no '$1' on the screen:"; tmux capture-pane -p -t 0; return 1
}
# One key at a time: Wine's console loses keys that arrive together.
keys() { for k in "$@"; do tmux send-keys -t 0 "$k" || return 1; sleep 0.08; done; }
text() { tmux send-keys -t 0 -l "$1" && sleep 0.2; }
cursor() { sleep 0.3; tmux display -p -t 0 '#{cursor_x}' > "$out/cursor-$1"; }

ok=0
if [ "$host" = windows ]; then
  # Wine's console keeps its screen in step with the terminal only when keys
  # come one at a time and it has drawn each before the next; its cursor
  # column lags behind under load, so only the lines are checked.
  slow() { local i; for ((i = 0; i < ${#1}; i++)); do tmux send-keys -t 0 -l "${1:i:1}" || return 1; sleep 0.1; done; }
  wait_for START &&
  slow abcd && keys Left Left Left DC Enter && wait_for '[acd]' &&
  slow abc && keys Left Left Left IC && slow XY && keys IC Enter && wait_for '[XYc]' &&
  keys Up Up Down && keys Enter && wait_for '[XYc]' &&
  slow 'if x then "s" fi' && keys Enter && wait_for '[if x then "s" fi]' &&
  keys C-d && wait_for '[quit]' || ok=1
elif [ "$host" = narrow ]; then
  long='abcdefghij := 1111111111222222222233333333334444444444'
  wait_for START &&
  text "$long" && keys Enter && wait_for '[abcdefghij := 1' && text x && keys Enter && wait_for '[x]' &&
  keys Up Up && cursor recalled && keys Home && text X && cursor typed && keys Enter && wait_for '[Xabcdefghij := 1' &&
  keys Up End Left Left && text Y && cursor end && keys Enter && wait_for '44Y44]' &&
  keys C-d && wait_for '[quit]' || ok=1
elif [ "$host" = resize ]; then
  long='abcdefghij := 1111111111222222222233333333334444444444'
  resize() { tmux resize-window -t 0 -x "$1" -y 60 && sleep 0.3; }
  wait_for START &&
  text "$long" && resize 40 && keys Home && text X && cursor typed && keys Enter && wait_for '[Xabcdefghij := 1' &&
  text "$long" && keys Home Right Right && resize 30 && text Y && cursor middle && keys Enter && wait_for '[abYcdefghij' &&
  keys C-d && wait_for '[quit]' && resize 100 || ok=1
elif [ "$host" = characters ]; then
  each() { local i; for ((i = 0; i < ${#1}; i++)); do tmux send-keys -t 0 -l "${1:i:1}" || return 1; sleep 0.05; done; sleep 0.2; }
  wait_for START &&
  each '`漢字` + `日本語` + `中文`' && keys Enter && wait_for '[`漢字` + `日本語` + `中文`]' &&
  each 'αβγ é𝑥é' && keys Left Left BSpace DC && each 'Ω' && cursor middle && keys Enter && wait_for '[αβγ Ωé]' &&
  keys Up && cursor recalled && keys End && cursor end && keys Enter && wait_for '[αβγ Ωé]' &&
  each 'aèbé' && keys Escape && text 0 && text 'fé' && cursor find && keys Enter && wait_for '[aèbé]' &&
  keys C-d && wait_for '[quit]' || ok=1
else
  wait_for START &&
  text abc && keys Home && text X && keys End Left C-k && cursor emacs && keys Enter && wait_for '[Xab]' &&
  text abcd && keys Home Right DC && cursor delete && keys Enter && wait_for '[acd]' &&
  text abcd && keys Home IC && text XY && keys IC Enter && wait_for '[XYcd]' &&
  text abcd && keys C-Left S-Left && text X && keys Enter && wait_for '[abXcd]' &&
  text banana && keys Escape && text 0 && text 2fa && tmux send-keys -t 0 -H 3b && cursor find && keys Enter && wait_for '[banana]' &&
  keys Up Up Down && cursor recalled && keys Enter && wait_for '[banana]' &&
  text 'sol1' && keys Enter && wait_for '[sol1]' && text 'sol2' && keys Enter && wait_for '[sol2]' &&
  text sol && keys C-r C-r Enter && wait_for '[sol1]' &&
  text 'if x then "s" fi' && keys Enter && wait_for '[if x then "s" fi]' &&
  text '0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789' &&
  keys Home && cursor home && keys Enter && wait_for '[0123456789' &&
  text '!echo shell-ran' && keys Enter && wait_for 'shell-ran' &&
  text '?plot' && keys Enter && wait_for '[help( "plot");]' &&
  text '!!?' && keys Enter && wait_for 'history meta-command' &&
  text plo && keys Tab Enter && wait_for '[plot]' &&
  text int && keys C-t && wait_for '----' && keys Enter && wait_for '[int]' &&
  keys C-d && wait_for '[quit]' || ok=1
fi
for _ in $(seq 1 100); do [ -s "$out/status" ] && break; sleep 0.05; done
tmux capture-pane -p -e -S -60 -t 0 > "$out/screen"
tmux kill-server
# The Windows build's screen is checked here: its test has no program of
# its own to read it.
if [ "$host" = windows ] && [ $ok = 0 ]; then
  plain=$(sed 's/\x1b\[[0-9;]*m//g' "$out/screen")
  for line in '[acd]' '[XYc]' '[if x then "s" fi]' '[quit]'; do
    grep -qxF -- "$line" <<<"$plain" || { echo "no line $line:"; cat "$out/screen"; ok=1; }
  done
  grep -q $' x \x1b\\[[0-9;]*mthen' "$out/screen" || { echo "the keywords typed are not coloured"; ok=1; }
fi
exit $ok
