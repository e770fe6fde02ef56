#!/usr/bin/env bash
# Runs the driver's terminal session (terminal_session.h) in a detached tmux
# pane and types into it as a person would; leaves in OUT the captured
# screen with its colours (screen), the driver's exit status (status) and
# the terminal's mode once it has ended (stty-after).
# Usage: terminal_session.sh posix|windows OUT DRIVER-COMMAND...
set -u
host=$1 out=$2; shift 2
mkdir -p "$out"
# A server of its own, its socket in OUT (a path that may hold blanks).
tmux() { command tmux -f /dev/null -S "$out/tmux" "$@"; }
quoted=$(printf '%q ' "$@")
pane="$quoted; echo \$? > $(printf %q "$out/status"); stty -a > $(printf %q "$out/stty-after") 2>&1; sleep 60"
TERM=xterm-256color tmux new-session -d -x 100 -y 50 "bash --norc -c $(printf %q "$pane")" || exit 1

wait_for() {
  for _ in $(seq 1 600); do
    tmux capture-pane -p -t 0 2>/dev/null | grep -q -- "$1" && return 0
    [ -s "$out/status" ] && break
    sleep 0.05
  done
  echo "no '$1' on the screen:"; tmux capture-pane -p -t 0; return 1
}

# One key at a time, as a person types: Wine's console loses keys that
# arrive together with escape sequences.
type_keys() {
  for k in "$@"; do tmux send-keys -t 0 "$k" || return 1; sleep 0.1; done
}

ok=0
wait_for START && tmux send-keys -t 0 s && wait_for POLLING &&
  tmux send-keys -t 0 a b && sleep 0.3 && tmux send-keys -t 0 C-_ &&
  wait_for 'interrupted, queued' && wait_for 'TYPE AHEAD' &&
  tmux send-keys -t 0 c d && wait_for READING &&
  type_keys Up DC IC Left Right Down C-_ C-a &&
  { [ "$host" = windows ] || type_keys Home End C-z; } &&
  type_keys Enter q &&
  { for _ in $(seq 1 200); do [ -s "$out/stty-after" ] && break; sleep 0.05; done; true; } || ok=1
tmux capture-pane -p -e -t 0 > "$out/screen"
tmux kill-server
exit $ok
