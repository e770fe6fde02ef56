#!/usr/bin/env bash
# tavixterm as a job of an interactive shell in a tmux pane: started in the
# background and brought to the foreground, stopped and continued, with
# kernhost and the stand-in engine beside it. The shell is bash with job
# control, as a user's; what its commands and the terminal show is checked.
# Usage: job_control_session.sh TAVIXTERM WORKDIR
set -u
tavixterm=$1
work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
export HOME=$work TAVIX_STANDIN_LOG=$work/engine.log
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 0; }
sock="tvxjobs$$"
. "$here/session_tmux.sh"
trap 't kill-server 2>/dev/null' EXIT

# shell NAME: a pane with an interactive bash of its own settings only
shell() {
  t new-session -d -s "$1" -x 120 -y 40 "env -i PATH='$PATH' HOME='$work' TERM=screen \
TAVIX_STANDIN_LOG='$work/$1.engine.log' PS1='$1\$ ' bash --norc --noprofile -i"
  wait_for "$1" "^$1\\\$ ?$"
}
# typed NAME TEXT: typed and entered (a trailing blank keeps a ";" from tmux)
typed() {
  t send-keys -t "$1" -l "$2 "
  t send-keys -t "$1" Enter
}
# Started in the background ("tavixterm &"), the job waits for the
# foreground; brought there, the commands it runs find the terminal as the
# shell gives it to a program (lines, echo, CR read as NL), not in the mode
# of the shell's own line editor that it had while the job waited: a line
# typed to such a command is seen and ends with Enter. Then it ends as the
# shell had it, whichever way the job came to the foreground.
# Each case: name, the commands that bring the job to the foreground.
while IFS='|' read -r name bring; do
  shell "$name"
  typed "$name" "stty -a >'$work/$name.before'"
  typed "$name" "'$tavixterm' -q &"
  sleep 1
  typed "$name" 'jobs'
  wait_for "$name" 'Stopped.*tavixterm' || continue
  for step in $bring; do
    typed "$name" "$step"
    sleep 0.5
  done
  # (a line that reads one line and shows it between brackets; the line is
  # typed once the command says it is there, for what is typed before it
  # starts meets tavixterm's own raw mode, where Enter stays a CR)
  typed "$name" "!sh -c 'echo ready; read line; echo \"got [\$line]\"'"
  wait_for "$name" '^ready$' || continue
  typed "$name" "typed to a command"
  wait_for "$name" '^got \[typed to a command ?\]$' ||
    { t send-keys -t "$name" C-j; sleep 0.5; }
  wait_for "$name" '^typed to a command ?$'
  typed "$name" '6*7;'
  wait_for "$name" '^ *42$'
  typed "$name" 'quit'
  typed "$name" "stty -a >'$work/$name.after'"
  for _ in $(seq 50); do [ -s "$work/$name.after" ] && break; sleep 0.1; done
  cmp -s "$work/$name.before" "$work/$name.after" ||
    fail "$name: the shell's terminal mode after the run:"$'\n'"$(diff "$work/$name.before" "$work/$name.after")"
done <<'CASES'
fg|fg
bg-fg|bg fg
CASES

# The window closed (the terminal hung up) with the job stopped in the
# background, waiting for the foreground, and with it evaluating in the
# foreground: neither tavixterm nor its kernel is left running. Only the
# programs working in this session's folder count: other tests run the same
# build at the same time.
ours() {
  local p
  for p in $(pgrep -f "^$(dirname "$tavixterm")/(tavixterm|kernhost)"); do
    [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$(pwd -P)" ] && echo "$p $(tr '\0' ' ' <"/proc/$p/cmdline")"
  done
}
# Each case: name, the command line, what is typed to tavixterm then.
while IFS='|' read -r name start statement; do
  shell "$name"
  typed "$name" "$start"
  sleep 2
  if [ -n "$statement" ]; then
    typed "$name" "$statement"
    for _ in $(seq 50); do grep -q "statement ${statement%%(*}" "$work/$name.engine.log" && break; sleep 0.1; done
  fi
  [ -n "$(ours)" ] || fail "$name: nothing running before the window closed"
  t kill-window -t "$name"
  for _ in $(seq 50); do [ -z "$(ours)" ] && break; sleep 0.1; done
  [ -z "$(ours)" ] || fail "$name: left behind when the window closed: $(ours)"
done <<CASES
closed-stopped|'$tavixterm' &
closed-busy|'$tavixterm'|standin_busy(20000);
CASES

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all job control sessions passed"
