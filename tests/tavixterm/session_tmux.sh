# tmux for the session scripts, sourced by them inside their tmux sections:
# a server of the script's own (the socket named by $sock, set before), and
# waiting for what a pane shows. fail() is the script's.

# t ARGS...: tmux on the script's server
t() { tmux -L "$sock" "$@"; }

# shq TEXT: the text as one word for any POSIX shell (a pane's command is
# read by tmux's shell, and the checkout's path may hold blanks, quotes or
# letters beyond ASCII)
shq() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# wait_for NAME PATTERN: the pane shows the pattern within 20 s
wait_for() {
  for _ in $(seq 200); do
    t capture-pane -p -t "$1" | grep -qE -- "$2" && return 0
    sleep 0.1
  done
  fail "$1: no /$2/ on the screen:"$'\n'"$(t capture-pane -p -t "$1")"
  return 1
}
