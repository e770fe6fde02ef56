#!/usr/bin/env bash
# tavixterm's stream handlers end to end: the program with kernhost and the
# stand-in engine, fed scripts whose standin_push / standin_stream
# statements make the stand-in send each stream with an exact payload. Each
# case checks what was shown (after the set-up line), the exit status, and
# where it matters standard error or the files written. Colours are read
# from a real terminal (tmux) at the end.
# Usage: stream_session.sh TAVIXTERM WORKDIR [RUNNER...]
set -u
tavixterm=$1
work=$2
shift 2
runner=("$@")   # wine for the Windows build
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
export TAVIX_STANDIN_LOG=$work/engine.log
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A script's first line: results by the line printer (the 2-D cases are in
# a table of their own).
setup='interface(prettyprint=0):'

# shown NAME STATUS SCRIPT EXPECTED [ARGS...]: the run's standard output from
# the line after the set-up on, without the echoed statements, is EXPECTED
# (with LIKE set: every line matches LIKE, and there are EXPECTED of them;
# '*': anything, checked after);
# standard error goes to NAME.err.
shown() {
  local name=$1 want=$2 script=$3 expected=$4
  shift 4
  printf '%s\n%s\n' "$setup" "$script" >"$name.tvx"
  local out status
  out=$(timeout 60 "${runner[@]}" "$tavixterm" "$@" "$name.tvx" 2>"$name.err" </dev/null)
  status=$?
  out=${out//$'\r'/}
  out=$(sed -n '/interface(prettyprint=[01]):/,$p' <<<"$out" | tail -n +2 | grep -vE '^(> |#-->)')
  printf '%s\n' "$out" >"$name.out"
  [ "$status" = "$want" ] || fail "$name: status $status, wanted $want"
  [ "$expected" = '*' ] && expected=$out
  if [ -n "${LIKE:-}" ]; then
    [ "$(grep -cxE -- "$LIKE" <<<"$out")" = "$expected" ] && expected=$out
  fi
  [ "$out" = "$expected" ] ||
    fail "$name: shown"$'\n'"$out"$'\n'"--- wanted"$'\n'"$expected"$'\n'"--- stderr"$'\n'"$(cat "$name.err")"
}
# stderr_is NAME TEXT: what the last run of NAME wrote to standard error.
stderr_is() {
  local got
  got=$(tr -d '\r' <"$1.err")
  [ "$got" = "$2" ] || fail "$1: standard error"$'\n'"$got"$'\n'"--- wanted"$'\n'"$2"
}

# ---- STATUS: counts are words, shown as bytes ----
shown status1 0 'interface(status=1):
standin_pushv(2, 512, 1024, 0.03);' 'bytes used=4096, alloc=8192, time=0.03'
shown status2 0 'standin_pushv(2, 512, 1024, 0.03);
standin_pushv(2, 917504, 1048576, 12.345);' 'memory used=0.0MB, alloc=0.0MB, time=0.03
memory used=7.0MB, alloc=8.0MB, time=12.35'
shown "status reclaimed -V 1" 0 'standin_pushv(2, 512, 1024, 0.5, 0, 0, 262144);
interface(status=1):
standin_pushv(2, 512, 1024, 0.5, 0, 0, 7);' 'memory used=0.0MB, alloc=0.0MB, reclaimed=2.0MB, time=0.50
bytes used=4096, alloc=8192, reclaimed=56, time=0.50' -V 1
shown "status reclaimed without -V" 0 'standin_pushv(2, 512, 1024, 0.5, 0, 0, 262144);' \
  'memory used=0.0MB, alloc=0.0MB, time=0.50'
shown "status off and quiet" 0 'interface(status=0):
standin_pushv(2, 512, 1024, 0.5);' ''
shown "status shapes" 0 'standin_pushv(2, 512, 1024, 1);
standin_pushv(2, 1.5, 1024, 1);
standin_pushv(2, 512, x, 1);
standin_pushv(2, 512, 1024, t);
standin_pushv(2, 512, 1024);
7;' 'memory used=0.0MB, alloc=0.0MB, time=1.00
7'
stderr_is "status shapes" 'Error, integer expected for bytes used parameter
Error, integer expected for bytes alloc parameter
Error, numeric value expected for time parameter
Error, too few arguments to stream handler'
# Test mode: a status line other than the start-up ones goes to standard
# error, and so does what follows; the start-up counts 1 and 2 do not move it.
shown "status in test mode" 0 'standin_pushv(2, 1, 1024, 0.25);
5;
standin_pushv(2, 512, 1024, 0.25);
6;' 'bytes used=8, alloc=8192, time=0.25
5' -t
stderr_is "status in test mode" 'bytes used=4096, alloc=8192, time=0.25
6'

# ---- WARN at each warnlevel; malformed warnings ----
for level in 2 3 4; do
  want=''
  [ $level -ge 3 ] && want='Warning, level 3 seen'
  shown "warn at warnlevel $level" 0 'standin_pushv(17, 3, "level %1 seen", 3);' "$want" -w $level
done
shown "warn shapes" 0 'standin_pushv(17, 0);
standin_pushv(17, -1, "negative");
standin_pushv(17, 0, 5);
standin_pushv(17, x, "named");
standin_pushv(17);
standin_pushv(17, 7, 7);
standin_pushv(17, 123456789012345678901234567890, "huge");
8;' 'Error, invalid WARNING structure
System error, (in -1) invalid WARNING structure
Error, invalid WARNING structure
Error, (in x) invalid WARNING structure
Error, invalid WARNING structure
Error, invalid WARNING structure
8'

# ---- EXCEPT: the prefix of each kind, a procedure, malformed ----
shown "except kinds" 0 'standin_streamv("EXCEPT", 0, "zero %1", a):
standin_streamv("EXCEPT", 1, "one"):
standin_streamv("EXCEPT", 2, "two"):
standin_streamv("EXCEPT", 3, "three"):
standin_streamv("EXCEPT", 4, "four"):
standin_streamv("EXCEPT", 5, "five"):
standin_streamv("EXCEPT", 6, "six"):
standin_streamv("EXCEPT", 8, "eight"):
standin_streamv("EXCEPT", 100, "hundred"):
standin_streamv("EXCEPT", -1, "minus one"):
standin_streamv("EXCEPT", f, "invalid subscript selector"):
standin_streamv("EXCEPT", 3.5, "odd kind"):
standin_streamv("EXCEPT", 0):
standin_streamv("EXCEPT", 0, 17):
standin_streamv("EXCEPT"):' 'Error, zero a
NULL
System error, one
NULL
two
NULL
Printing error, three
NULL
four
NULL
Plotting error, five
NULL
Help error, six
NULL
System error, eight
NULL
hundred
NULL
System error, (in -1) minus one
NULL
Error, (in f) invalid subscript selector
NULL
Error, (in 3.5) odd kind
NULL
Error, invalid EXCEPTION structure
NULL
Error, invalid EXCEPTION structure
NULL
Error, invalid EXCEPTION structure
NULL'
# Several-byte characters: the wrapping counts screen columns and the cut of
# a long argument counts characters, leaving no half character behind.
e90=$(printf '\303\251%.0s' $(seq 90))
e77=$(printf '\303\251%.0s' $(seq 77))
shown "messages in UTF-8" 0 'interface(screenwidth=20):
standin_pushv(17, 0, "αβγδ εζηθ ικλμ νξοπ ρστυ");
standin_pushv(17, 0, "%1!", "'"$e90"'");' "Warning, αβγδ εζηθ
ικλμ νξοπ ρστυ
Warning,
$e77...!"
shown "kind 7 ends the run" 1 'standin_stream("EXCEPT", 7, "no engine");
8;' 'Tavix initialization error, no engine'

# ---- the error rule: STOP after an error under errorbreak 2 ends with 4 ----
shown "error rule at the console's unit" 4 'standin_push(21);
standin_stream("STOP", 0);' 'Interrupted' -e 2
TAVIX_STANDIN_RUNIT0=1 shown "error rule, other unit" 0 'standin_push(21);
standin_stream("STOP", 0);' 'Interrupted' -e 2
shown "error rule under errorbreak 1" 0 'standin_stream("EXCEPT", 0, "e"):
standin_stream("STOP", 0);' 'Error, e
NULL' -e 1
shown "error rule after a file's error" 4 'standin_stream("EXCEPT", 0, "e"):
9;' 'Error, e
NULL' -e 2
shown "STOP with a message" 9 'standin_stream("STOP", 9, "going");
10;' ''
stderr_is "STOP with a message" 'going'

# ---- the other requests and their answers ----
shown "answers" 0 'standin_stream("SPREAD", 1);
standin_stream("COMPONENTGET", 1);
standin_stream("COMPONENTSET");
standin_stream("TAVIXLETPIPE", 1);
standin_stream("TAVIXLET_STATUS");
standin_stream("RESTART");
standin_stream("SECURITY", 2);
standin_stream("DONE");
standin_stream("CALLBACK", 1);' 'error "spreadsheets not supported in TTY interface"
error "DevozareZazer is not supported in this interface"
error "DevozareZazer is not supported in this interface"
true
true
NULL
NULL
NULL
Error, callback is only available in OpenTavix
NULL'
shown "set and get" 0 'standin_stream("SET", warnlevel = 4);
standin_stream("GET", warnlevel);
standin_stream("GET", screenwidth, screenheight);
standin_stream("GET", nosuchthing);' '3
4
80, 24
error "unknown interface variable, %1", nosuchthing'

# ---- CHAR, DEBUG, INFO, DIAG, LPRINT ----
shown "char modes" 0 'standin_push(20, "plain\n");
standin_push(20, "");
standin_push(20, "flush\n", "flush");
standin_push(20, "syntax\n", "syntax");
standin_push(20, "help text\n", "pagedhelp", "topic" = "plot");
standin_push(20, "odd mode\n", "other");
standin_push(20, 5);
standin_push(20);' 'plain
flush
syntax

help text

odd mode'
shown "debug strips escapes off a terminal" 0 'standin_stream("DEBUG", "a\e[31mred\e[0m b\n"):
standin_stream("DEBUG", 5):' 'ared b
NULL
NULL'
shown "info and diag" 0 'standin_stream("INFO", a, "b c", 3):
standin_stream("DIAG", a, "b c", 3):' 'a   "b c"   3
NULL
a"b c"3
NULL'
long=$(printf 'w%.0s' $(seq 300))
shown "a long string is one line" 0 "standin_stream(\"LPRINT\", \"$long\"):" "\"$long\"
NULL"
# ... and anything else is wrapped at the screen's width less one.
shown "a long sum is wrapped" 0 "standin_stream(\"LPRINT\", $(seq -s + 1 60)):" \
  "$(seq -s + 1 29)+
$(seq -s + 30 55)+
$(seq -s + 56 60)
NULL"

# ---- REDIRECT: the file and its mode, and back ----
shown "redirect" 0 'standin_stream("REDIRECT", "r.txt", 0):
11;
standin_stream("REDIRECT", "r.txt", 1):
12;
standin_streamv("REDIRECT", "r.txt", -0.0):
13;
standin_streamv("REDIRECT", "r.txt", Complex(0.0, -0.0)):
14;
standin_stream("REDIRECT", "r.txt", 2):
15;
standin_stream("REDIRECT"):
16;
standin_stream("REDIRECT", "nodir/r.txt", 0);
17;' 'true
16
false
17'
# -0.0 and the complex zero truncate as 0 does; 2 appends; the answer of the
# request that ends the redirection is already shown on the console.
[ "$(tr -d '\r' <r.txt)" = $'true\n14\ntrue\n15' ] || fail "redirect file: $(cat r.txt)"

# Output that never reached the file it was redirected to (a full disk) is
# said on standard error when the file is closed, and the run, which goes
# on, ends as a failed one, never as a silent success. Columns: name, the
# statements, what the console shows, the file written well ('-': none)
# with its text.
if [ ${#runner[@]} = 0 ] && [ -w /dev/full ]; then
  while IFS='|' read -r name script console good text; do
    rm -f good.txt
    shown "$name" 1 "$script" "$console"
    stderr_is "$name" 'tavix: error writing "/dev/full"'
    [ "$good" = - ] || [ "$(cat "$good" 2>/dev/null)" = "$text" ] || fail "$name: $good: $(cat "$good" 2>&1)"
  done <<'EOF'
writeto a full disk, then the console|writeto("/dev/full"): 11; writeto(terminal): 12;|12|-|
writeto a full disk to the end|writeto("/dev/full"): 11; 12;||-|
appendto a full disk, then a good file|appendto("/dev/full"): 11; writeto("good.txt"): 12;||good.txt|12
EOF
  # The echo log likewise, said once however many lines are lost.
  shown "echo log on a full disk" 1 '11;
12;' '11
12' --echofile=/dev/full
  stderr_is "echo log on a full disk" 'tavix: error writing "/dev/full": No space left on device'
fi

# A file that would grow past the size limit fails as a full disk does:
# the session goes on (no signal ends it half-way, the console left raw and
# the history unsaved) and says what was lost.
if [ ${#runner[@]} = 0 ]; then
  printf '%s\nwriteto("big.txt"):\nstandin_flood(2000, "L", "lines");\nwriteto(terminal):\n5;\n' "$setup" >limit.tvx
  (ulimit -f 4; TAVIX_STANDIN_LOG=/dev/null timeout 60 "$tavixterm" -q limit.tvx >limit.out 2>limit.err
   echo $? >limit.status)
  [ "$(cat limit.status)" = 1 ] || fail "file size limit: status $(cat limit.status)"
  grep -qxE 'tavix: error writing "big.txt"(: .+)?' limit.err || fail "file size limit, not said: $(head -c 300 limit.err)"
  [ "$(tail -n 1 limit.out)" = 5 ] || fail "file size limit: the session did not go on: $(tail -c 300 limit.out)"
fi

# Standard error, where a test-mode status line moved the output, is left
# open when the output comes back: the later message still reaches it.
shown "redirect never closes standard error" 9 'standin_pushv(2, 512, 1024, 0.25);
standin_stream("REDIRECT"):
18;
standin_stream("STOP", 9, "still here");' 'true
18' -t
stderr_is "redirect never closes standard error" 'bytes used=4096, alloc=8192, time=0.25
still here'

# ---- SYSTEM ----
if [ ${#runner[@]} = 0 ]; then
  mkdir -p sub
  shown "system" 0 'standin_stream("SYSTEM", system, "echo shell says hi; exit 3");
standin_stream("SYSTEM", ssystem, "echo captured");
standin_stream("SYSTEM", currentdir, "sub");
standin_stream("SYSTEM", system, "pwd");
standin_stream("SYSTEM", currentdir, "nowhere");
standin_stream("SYSTEM", other, "x");' "shell says hi
3
[0, \"captured\n\"]
NULL
$work/sub
0
error \"failed to change directory to \\\"%1\\\"\", \"nowhere\"
NULL"
  shown "system disabled" 0 'standin_stream("SYSTEM", system, "echo no");' \
    'error "permission denied, calls to system disabled"' -z
fi

# ---- READLINE from the file being read ----
# The answer is a NAME, the line feed kept; a line read without the prompt
# is echoed as it is, and the end of the file answers "quit".
shown "readline in a file" 0 'standin_stream("READLINE", 0);
the next line
standin_stream("DEBUG_READLINE", "");
a debug line
standin_stream("READLINE");' '`the next line\n`
a debug line
`a debug line\n`
`quit\n`'

# ---- the colour charts answer 25; help that cannot be given is a help error ----
shown "charts" 0 'standin_stream("GET", showcolors);
standin_stream("GET", showtermcolours);' '*'
[ "$(grep -cx 25 charts.out)" = 2 ] && [ "$(wc -l <charts.out)" -gt 20 ] || fail "charts: $(cat charts.out)"
LIKE='Help error, .+|NULL' shown "help error" 0 'standin_stream("HELP", nosuchoperation):' 2

# ---- PLOT: a structure that is no plot ----
LIKE='Plotting error, .+|NULL' shown "plot error" 0 'standin_stream("PLOT", 5):
standin_stream("PLOT3D", x):' 4

# ---- 2-D results: PRINT and RESULT through the layout ----
# The same streams with prettyprint 1: laid out at the screen's width (80
# off a terminal), a single string at its own length + 6, so that it is
# never broken, and centred as the layout centres a displayed result.
twod() {
  local name=$1 script=$2 expected=$3
  shift 3
  setup='interface(prettyprint=1):' shown "$name" 0 "$script" "$expected" "$@"
}
long=$(printf 'w%.0s' $(seq 100))
twod "2-D string wider than the screen" "standin_pushv(15, \"$long\");" "  \"$long\""
# Its length is its columns, a character of several bytes one of them, as
# the layout counts: a page as wide as its bytes would centre it far right.
for wide in é 两 😀; do
  long=$(printf "$wide%.0s" $(seq 100))
  twod "2-D string of $wide wider than the screen" "standin_pushv(15, \"$long\");" "  \"$long\""
done
twod "2-D quotient" 'standin_pushv(11, x^2/(y+1));' '                                       2
                                      x
                                     -----
                                     y + 1'
# A sum longer than the screen is broken into lines of at most 80 columns.
setup='interface(prettyprint=1):' shown "2-D long sum" 0 "standin_pushv(15, $(seq -s + 1 40 | sed 's/+/*x+/g'));" '*'
[ "$(grep -c . "2-D long sum.out")" -ge 3 ] && ! grep -q '.\{81\}' "2-D long sum.out" &&
  grep -q '^1 x + 2 x' "2-D long sum.out" || fail "2-D long sum: $(cat "2-D long sum.out")"

# ---- colours, as a terminal shows them ----
# Each kind of output in its slot of the default colour map, back to normal
# after it, read from tmux's cells (capture-pane -e writes each cell's
# colour as an SGR sequence of its own). Default map: warnings bright
# yellow, errors bright red, status lines blue, the debugger red, the logo
# and user information green, printf text the terminal's own colour.
if command -v tmux >/dev/null && [ ${#runner[@]} = 0 ]; then
  sock="tvxs$$"
  . "$here/session_tmux.sh"
  # session NAME COLUMNS ARGS...: tavixterm ARGS in a pane of that width, its
  # script's last line "the end" shown
  session() {
    local name=$1 columns=$2
    shift 2
    t new-session -d -s "$name" -x "$columns" -y 60 "env TERM=xterm-256color '$tavixterm' $*; sleep 30"
    wait_for "$name" '^the end'
  }
  cat >colours.tvx <<'EOF'
interface(prettyprint=0):
standin_pushv(17, 1, "a warning");
standin_stream("EXCEPT", 0, "an error"):
standin_pushv(2, 512, 1024, 0.5);
standin_push(20, "printf text\n");
standin_stream("DEBUG", "debugger text\n"):
standin_stream("INFO", "info text"):
standin_push(20, "forêt := x;\n", "syntax");
standin_stream("REDIRECT", "colours.txt", 0):
standin_stream("EXCEPT", 0, "an error in a file"):
standin_stream("DEBUG", "a\e[31mred\e[0m b\n"):
standin_stream("REDIRECT"):
standin_stream("SET", ansi = false):
standin_stream("EXCEPT", 0, "plain error"):
standin_push(20, "the end\n");
EOF
  if session colours 100 colours.tvx; then
    screen=$(t capture-pane -p -e -t colours)
    printf '%s\n' "$screen" >colours.screen
    esc=$'\e'
    # coloured TEXT SGR: a line starts with SGR then TEXT.
    coloured() {
      grep -qF -- "$2$1" <<<"$screen" || fail "colours: '$1' does not follow $(printf %q "$2")"
    }
    coloured "Warning, a warning" "${esc}[93m"
    coloured "Error, an error" "${esc}[91m"
    coloured "memory used=" "${esc}[34m"
    coloured "debugger text" "${esc}[31m"
    coloured "    .-^-.     Tavix 2026" "${esc}[32m"
    coloured '"info text"' "${esc}[32m"
    grep -q "^printf text" <<<"$screen" || fail "colours: printf text is not in the normal colour"
    # A name that goes on beyond ASCII is one name, no keyword at its start.
    grep -qE "^(${esc}\[[0-9;]*m)*forêt := x;" <<<"$screen" || fail "colours: the name forêt is coloured in parts"
    # After ansi=false nothing is coloured any more.
    grep -q "^Error, plain error" <<<"$screen" || fail "colours: an error after ansi=false is coloured"
    # A redirected file gets text without colours.
    grep -qF "${esc}" colours.txt && fail "colours: the redirected file got escape sequences: $(cat -v colours.txt)"
    [ "$(cat colours.txt)" = $'true\nError, an error in a file\nNULL\nared b\nNULL' ] || fail "colours: file: $(cat -v colours.txt)"
  fi
  # The screen size comes from the terminal, one column less; 2-D results
  # are laid out within it.
  cat >narrow.tvx <<EOF
standin_stream("GET", screenwidth, screenheight);
standin_pushv(15, $(seq -s + 1 30 | sed 's/+/*x+/g'));
standin_push(20, "the end\n");
EOF
  if session narrow 60 -q narrow.tvx; then
    screen=$(t capture-pane -p -J -t narrow)
    printf '%s\n' "$screen" >narrow.screen
    grep -qE '^ *59, 60$' <<<"$screen" || fail "narrow: screen size: $screen"
    grep -q '^1 x + 2 x' <<<"$screen" && ! grep -q '.\{60\}' <<<"$screen" &&
      [ "$(grep -c '+ [0-9]* x' <<<"$screen")" -ge 3 ] || fail "narrow: the sum: $screen"
  fi
  # Text the kernel leaves without a line end stays on the screen: the
  # question a statement asks before it reads a line, and the last output
  # before the next prompt (both start with a carriage return).
  t new-session -d -s open -x 100 -y 30 "env TERM=xterm-256color '$tavixterm'; sleep 30"
  if wait_for open '^> ?$'; then
    t send-keys -t open -l 'standin_push(20, "Enter a value: "); standin_stream("READLINE", "")'
    t send-keys -t open -l '\;'
    t send-keys -t open Enter
    wait_for open '^Enter a value:' && sleep 1
    t send-keys -t open -l 42
    t send-keys -t open Enter
    t send-keys -t open -l 'standin_push(20, "partial output")'
    t send-keys -t open -l '\;'
    t send-keys -t open Enter
    t send-keys -t open -l '"the end"'
    t send-keys -t open -l '\;'
    t send-keys -t open Enter
    if wait_for open '^ *"the end"$'; then
      screen=$(t capture-pane -p -t open)
      printf '%s\n' "$screen" >open.screen
      for line in 'Enter a value: ?' '42' 'partial output' '> "the end";'; do
        grep -qxE -- "$line" <<<"$screen" || fail "open line: no line '$line':"$'\n'"$screen"
      done
    fi
  fi

  # A command the kernel runs for a statement typed at the console gets the
  # terminal as a shell gives it, although the console is raw while the
  # kernel evaluates: the line it reads is echoed as it is typed and can be
  # edited, for system and ssystem alike (the mode read by stty, the line
  # typed as "ab", Backspace, "c" once the command says it is ready).
  modes="stty -a | tr ' ;' '\\\\n\\\\n' | grep -xE -- '-?(icanon|echo)' | paste -sd ' '; echo ready >&2; read -r x; echo \\\"got [\$x]\\\""
  for kind in system ssystem; do
    t new-session -d -s "$kind" -x 100 -y 30 "env TERM=xterm-256color '$tavixterm'; sleep 30"
    wait_for "$kind" '^> ?$' || continue
    t send-keys -t "$kind" -l "standin_stream(\"SYSTEM\", $kind, \"$modes\")"
    t send-keys -t "$kind" -l '\;'
    t send-keys -t "$kind" Enter
    wait_for "$kind" '^ready$' || continue
    t send-keys -t "$kind" -l ab
    t send-keys -t "$kind" BSpace
    t send-keys -t "$kind" -l c
    t send-keys -t "$kind" Enter
    wait_for "$kind" 'got \[a' || continue
    screen=$(t capture-pane -p -t "$kind")
    printf '%s\n' "$screen" >"$kind-modes.screen"
    # ssystem captures the output of the last command of the line.
    case $kind in
      system) want=$'icanon echo\nready\nac\ngot [ac]' ;;
      ssystem) want=$'icanon echo\nready\nac\n[0, "got [ac]' ;;
    esac
    [[ $screen == *"$want"* ]] || fail "$kind at the console: the terminal's mode or the typed line:"$'\n'"$screen"
  done
  t kill-server 2>/dev/null
fi

echo "failures: $failures"
[ "$failures" = 0 ]
