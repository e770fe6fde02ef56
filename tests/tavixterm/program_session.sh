#!/usr/bin/env bash
# tavixterm as people run it: the program with kernhost and the stand-in
# engine beside it, fed scripts, pipes and (in tmux) typed keys and signals.
# Every case checks the exit status, most also what was shown.
# Usage: program_session.sh TAVIXTERM WORKDIR [RUNNER...]
set -u
tavixterm=$1
work=$2
shift 2
runner=("$@")   # wine for the Windows build
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
export TAVIX_STANDIN_LOG=$work/engine.log
# The command history goes to the work folder, never to the tester's own.
export HOME=$work
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME STATUS PATTERN ARGS... : stdin from /dev/null unless IN is set.
run() {
  local name=$1 want=$2 pattern=$3
  shift 3
  local out status
  out=$(timeout 60 "${runner[@]}" "$tavixterm" "$@" <"${IN:-/dev/null}" 2>&1)
  status=$?
  out=${out//$'\r'/}
  [ "$status" = "$want" ] || fail "$name: status $status, wanted $want; output:"$'\n'"$out"
  if [ -n "$pattern" ] && ! grep -qE -- "$pattern" <<<"$out"; then
    fail "$name: no /$pattern/ in:"$'\n'"$out"
  fi
  printf '%s\n' "$out" >"$work/last.out"
}
# more ...: a case run natively only (each start under Wine takes seconds).
more() {
  if [ ${#runner[@]} = 0 ]; then run "$@"; else : >"$work/last.out"; fi
}

printf '1+2;\nx := 3*4;\n' >script.tvx
printf '1+2;\nquit;\n7;\n' >quits.tvx
printf 'standin_stream("STOP", 7, "bye");\n' >stop7.tvx
printf 'error "boom";\nquit;\n' >error.tvx
printf 'standin_drop();\n8;\n' >drop.tvx
printf '1 +* 2;\n9;\n' >syntax.tvx
printf 'x := "\316\261\316\262\316\263" +* 2;\n' >syntax-utf8.tvx
printf '\316\261 := 3;\n\316\261 + 1;\n' >alpha.tvx
# nested past what the .m writer sends: refused on this side, then 9
{ printf 'f(%.0s' $(seq 3000); printf 'x'; printf ')%.0s' $(seq 3000); printf ';\n9;\n'; } >deep.tvx
printf '1;\n\0002;\n' >zero.tvx
printf '1;;\n;\n2;\n' >empty-statements.tvx
: >empty.tvx
mkdir -p "sub dir"
printf 'interface(worksheetdir);\n' >"sub dir/where.tvx"
printf '11;\n' >.tla
printf '11;\n' >lib.TLA

# Ends of a run. Results are laid out in 2-D, centred on the screen.
run "script end" 0 '^> quit$' script.tvx
grep -qx ' *3' last.out && grep -qx ' *x := 12' last.out || fail "script results: $(cat last.out)"
run "quit statement" 0 '^ *3$' quits.tvx
grep -qx ' *7' last.out && fail "statements after quit ran"
run "STOP with a status" 7 '^bye$' stop7.tvx
# Empty statements show nothing: the logo came with the start only.
run "empty statements" 0 '^ *2$' empty-statements.tvx
[ "$(grep -c 'Type ? for help' last.out)" = 1 ] || fail "empty statements: $(cat last.out)"
run "error under -e 2 then quit" 4 '^Error, boom$' -e 2 error.tvx
more "error under -e 1 then quit" 0 '^Error, boom$' -e 1 error.tvx
run "lost connection" 5 'fatal error, lost connection to kernel' drop.tvx
run "statement too deep to send" 0 'Output Error: expression nesting too deep' deep.tvx
grep -qx ' *9' last.out || fail "statement after one too deep to send: $(cat last.out)"
# A syntax error ends the file under errorbreak 1 (the default), not under 0.
more "syntax error ends the file" 0 '^ +\^$' syntax.tvx
grep -qx ' *9' last.out && fail "statement after a syntax error under -e 1: $(cat last.out)"
more "syntax error goes on under -e 0" 0 'syntax error' -e 0 syntax.tvx
[ ${#runner[@]} != 0 ] || grep -qx ' *9' last.out || fail "statement after a syntax error under -e 0: $(cat last.out)"
# Under -e 2 and 3 the faulty line and its caret are shown too, and under 3
# the "tracelast;" that follows is evaluated.
more "syntax error under -e 2" 4 '^1 \+\* 2;$' -e 2 syntax.tvx
more "syntax error under -e 3" 4 '^ +tracelast$' -e 3 syntax.tvx
grep -q '^tracelast;$' last.out && fail "tracelast; shown as the faulty line: $(cat last.out)"
# Characters of several bytes before the fault take one column each.
run "caret after UTF-8" 0 '^ {12}\^$' syntax-utf8.tvx
run "read error" 1 '' zero.tvx
# The end of input inside a string the preprocessor lost track of (one that
# an escaped character code opened) ends the run as a parse failure, instead
# of feeding "quit" into the string for ever.
printf 'x := \\x22abc;\n' >lost-quote.tvx
timeout 60 "${runner[@]}" "$tavixterm" lost-quote.tvx </dev/null 2>&1 | head -c 20000 >lost-quote.out
status=${PIPESTATUS[0]}
[ "$status" = 2 ] || fail "end of input in a lost string: status $status, $(wc -c <lost-quote.out) bytes shown"
run "missing input" 1 'error, could not open ".*nothere.tvx" for input' nothere.tvx
# Standard input from the null device, which Windows counts among the
# character devices as it does a console: statements are read from it (there
# are none) and the run ends showing nothing under -q, as from an empty file,
# not as a console session whose keys cannot be read.
run "null device input" 0 '' -q
[ -z "$(tr -d '\n' <last.out)" ] || fail "null device input taken for a console: $(cat -A last.out)"
# Standard output into a pipe whose reader has gone, where no signal ends
# the program for it (SIGPIPE ignored here; Windows has none): the run ends
# as a failure that says so, never as a success with its results lost.
if [ ${#runner[@]} = 0 ]; then
  printf 'standin_flood(100000, "L", "lines");\n' >flood.tvx
  (trap '' PIPE; timeout 60 "$tavixterm" -q flood.tvx 2>lost-out.err | head -1 >/dev/null
   echo "${PIPESTATUS[0]}" >lost-out.status)
  [ "$(cat lost-out.status)" = 1 ] || fail "output lost to a closed pipe: status $(cat lost-out.status)"
  grep -qE '^tavix: error writing standard output(: .+)?$' lost-out.err ||
    fail "output lost to a closed pipe, not said: $(head -c 300 lost-out.err)"
  # Started with its children's exit statuses discarded (SIGCHLD ignored by
  # whatever started it), the program still finds the shell for system and
  # gets the command's status.
  printf 'system("exit 3");\n' >status3.tvx
  out=$(timeout 60 bash -c 'trap "" CHLD; exec "$0" -q status3.tvx' "$tavixterm" 2>&1)
  grep -qx ' *3' <<<"$out" || fail "system under an ignored SIGCHLD: $out"
fi
TAVIX_STANDIN_FAIL=init more "kernel start failure" 1 '' script.tvx

# Options.
run "-e 4" 1 'Errorbreak level \(0, 1, 2, or 3\) expected, "4" given' -e 4
more "-e -1" 1 'invalid value for option e:' -e -1
more "-w 5" 1 'Warning level \(0 to 4\) expected, "5" given' -w 5
more "-V 2" 1 'Verbose level \(0 or 1\) expected' -V 2
more "-p abc" 1 'invalid value for option p:' -p abc
more "-p 70000" 1 'invalid value for option p:' -p 70000
# The numbers of --historysize and --status are held to the ranges that
# interface() takes for them; 0 and the top of each range are accepted.
printf 'interface(historysize, status);\n' >settings.tvx
more "--historysize=abc" 1 'invalid value for option --historysize:' --historysize=abc
more "--historysize too large" 1 'Command history size \(0 to 1000000\) expected, "1000001" given' --historysize=1000001
more "--historysize past an int" 1 'invalid value for option --historysize:' --historysize=99999999999
more "--historysize=-5" 1 'invalid value for option --historysize:' --historysize=-5
more "--status=3" 1 'Status level \(0, 1, or 2\) expected, "3" given' --status=3
more "--status=x" 1 'invalid value for option --status:' --status x
more "--status=-1" 1 'invalid value for option --status:' --status=-1
more "--historysize and --status at the top" 0 '^ *1000000, 2$' -q --historysize=1000000 --status=2 settings.tvx
more "--historysize and --status at 0" 0 '^ *0, 0$' -q --historysize=0 --status=0 settings.tvx
more "-l s=9" 1 'invalid screen width' -l s=9
more "-l s=10" 1 'LaTeX filter mode is not built yet' -l s=10
more "-l x" 1 'invalid latex sub-option' -l x
more "-l h" 1 '^-l p=plotRoot        root for plot file names$' -l h
more "-l p= too long" 1 'invalid plot file root' -l "p=$(printf 'r%.0s' $(seq 300))"
more "--keep-debug-info=1" 1 '^Usage: ' --keep-debug-info=1
more "--help" 1 'Please see the help page' --help
more "--historyfile too long" 1 'Error: filename cannot exceed 259 characters' --historyfile "$(printf 'h%.0s' $(seq 260))"
more "long file argument" 1 'could not open' "$(printf 'f%.0s' $(seq 1100))"
more "-P parses only" 0 '' -P script.tvx
grep -qx ' *3' last.out && fail "-P evaluated"
more "-q hides the echo" 0 '' -q script.tvx
grep -q '^>' last.out && fail "-q echoed: $(cat last.out)"
more "-t test mode prompt" 0 '^#-->1\+2;$' -t script.tvx

# Input.
run "empty file" 0 '^> quit$' empty.tvx
run "a script beginning with a letter beyond ASCII" 0 '^ *4$' alpha.tvx
more "empty file with -F" 0 '^> quit$' -F empty.tvx
IN=script.tvx run "piped input" 0 '^> quit$'
# Scripts saved on Windows: a UTF-8 mark, CR LF, and the Ctrl-Z DOS tools end
# a file with; a Ctrl-Z inside the text is reported, not taken for the end.
printf '\357\273\277x := 6;\r\nx*7;\r\n\032' >windows.tvx
printf 'x := 6;\r\ny := \032;\r\nx*7;\r\n' >ctrl-z.tvx
run "script saved on Windows" 0 '^ *42$' -q windows.tvx
IN=windows.tvx run "redirected script saved on Windows" 0 '^ *42$' -q
IN=ctrl-z.tvx run "Ctrl-Z inside redirected input" 0 'on line 2, syntax error, control character unexpected' -q
more "x.tla opens the archive" 0 '' lib.TLA
grep -qx ' *11' last.out && fail "lib.TLA was read as statements"
more "a bare .tla is a script" 0 '^ *11$' .tla
more "quoted file argument" 0 "\"?$work/sub dir/\"?" "\"$work/sub dir/where.tvx\""
# A standard stream closed at start ("<&-", ">&-", "2>&-"): the kernel's
# socket must not take its number, where statements would be read from it or
# results written into it. A closed stream reads as empty and takes what is
# written to it. Each case: name, redirection, file argument, status, what
# reaches the open standard output.
printf 'interface(prettyprint=0):\n1;\nstandin_pushv(2, 512, 1024);\n2;\nstandin_stream("STOP", 7, "bye");\n' >to-stderr.tvx
if [ ${#runner[@]} = 0 ]; then
  while IFS='|' read -r -u 3 name redirect file want shown; do
    out=$(eval "timeout 60 \"\$tavixterm\" -q $file </dev/null $redirect")
    status=$?
    [ "$status" = "$want" ] || fail "$name: status $status, wanted $want; output:"$'\n'"$out"
    [ "$(printf '%s' "$out" | tr '\n' ' ')" = "$shown" ] || fail "$name: shown"$'\n'"$out"
  done 3<<'CASES'
standard input closed|<&- 2>&1||0|
standard output closed|>&- 2>closed.err|script.tvx|0|
standard error closed|2>&-|to-stderr.tvx|7|1 2
CASES
  [ -s closed.err ] && fail "standard output closed: $(cat closed.err)"
fi
# What reaches standard output's file past tavixterm's own buffer (a message
# to standard error, the output of a command run for "!") comes
# after the text written before it, also when that text left its line open
# (a printf without a line end) and both streams go to one file. Each case:
# name, the statement after the open line, status, the line that holds both,
# and whether the Windows build runs it too (it has no shell for commands).
while IFS='|' read -r -u 3 name statement want shown everywhere; do
  [ ${#runner[@]} != 0 ] && [ "$everywhere" != yes ] && continue
  printf 'standin_push(20, "open ");\n%s\n' "$statement" >open-line.tvx
  timeout 60 "${runner[@]}" "$tavixterm" -q open-line.tvx </dev/null >open-line.out 2>&1
  status=$?
  [ "$status" = "$want" ] || fail "open line, $name: status $status, wanted $want"
  tr -d '\r' <open-line.out | grep -qxF -- "$shown" || fail "open line, $name: the file holds"$'\n'"$(cat open-line.out)"
done 3<<'CASES'
stream handler error|standin_pushv(2, 512, 1024);|0|open Error, too few arguments to stream handler|yes
STOP with a message|standin_stream("STOP", 7, "bye");|7|open bye|yes
lost connection|standin_drop();|5|open tavix: fatal error, lost connection to kernel|yes
shell escape|!echo from the shell|0|open from the shell|no
CASES
# A script that cannot be read to its end (a two-byte file ending in half a
# character) stops the run with its input closed; an error or a line request
# that the kernel sends while it quits is still served, and the run ends
# with status 1.
while IFS='|' read -r name request shown; do
  { printf '\377\376'; printf '%s\n1;\n' "standin_atquit($request);" | iconv -f ASCII -t UTF-16LE; printf '2'; } >at-quit.tvx
  timeout 60 "${runner[@]}" "$tavixterm" -q -e 2 at-quit.tvx </dev/null >at-quit.out 2>&1
  status=$?
  [ "$status" = 1 ] && ! grep -q 'runtime error' at-quit.out && { [ -z "$shown" ] || tr -d '\r' <at-quit.out | grep -qxF "$shown"; } ||
    fail "$name while the run stops: status $status: $(cat at-quit.out)"
done <<'CASES'
error|"EXCEPT", 0, "at quit"|Error, at quit
line request|"READLINE", 0|
CASES
# Started with hangups ignored (under nohup), a run outlives its terminal:
# a hangup during an evaluation neither ends it nor loses what follows.
if [ ${#runner[@]} = 0 ]; then
  printf '1;\nstandin_busy(1500);\n2;\n' >nohup.tvx
  (trap '' HUP && TAVIX_STANDIN_LOG=$work/nohup.log exec "$tavixterm" -q nohup.tvx) >nohup.out 2>&1 &
  pid=$!
  for _ in $(seq 100); do grep -q 'statement standin_busy' nohup.log 2>/dev/null && break; sleep 0.1; done
  kill -HUP "$pid"
  wait "$pid"
  status=$?
  [ "$status" = 0 ] && grep -qx ' *2' nohup.out || fail "hangup under nohup: status $status: $(cat nohup.out)"
  # Started with interrupts ignored (a shell's job in the background, which
  # the Ctrl-C typed for the foreground reaches too), a run says "ignored"
  # and an interrupt neither ends it, at the start or later, nor stops an
  # evaluation.
  printf '1;\nstandin_busy(1500);\n2;\n' >background.tvx
  (trap '' INT && TAVIX_STANDIN_LOG=$work/background.log exec "$tavixterm" -q background.tvx) >background.out 2>&1 &
  pid=$!
  for _ in $(seq 100); do [ -s background.log ] && break; sleep 0.1; done
  kill -INT "$pid"
  for _ in $(seq 100); do grep -q 'statement standin_busy' background.log 2>/dev/null && break; sleep 0.1; done
  kill -INT "$pid"
  wait "$pid"
  status=$?
  [ "$status" = 0 ] && grep -qx ' *2' background.out && grep -qx 'ignored' background.out &&
    ! grep -q 'Interrupted' background.out || fail "interrupt of a background run: status $status: $(cat background.out)"
fi

# Console, signals and terminal state in tmux.
if command -v tmux >/dev/null && [ ${#runner[@]} = 0 ]; then
  sock="tvx$$"
  . "$here/session_tmux.sh"
  # status_of NAME: tavixterm's exit status, as the pane's shell saw it
  status_of() {
    for _ in $(seq 100); do
      [ -s "$work/$1.stty" ] && break
      sleep 0.1
    done
    cat "$work/$1.status" 2>/dev/null
  }
  # pane NAME PREFIX ARGS: a pane in the work folder that runs PREFIX
  # tavixterm ARGS and records its status and the terminal's state before
  # and after. PREFIX and ARGS are shell text, their files named relative to
  # the work folder.
  pane() {
    local inner="echo \$\$ >$1.pid; ${2:-} exec $(shq "$tavixterm") ${3:-}"
    t new-session -d -s "$1" -c "$work" -x 120 -y 40 \
      "stty -a >$1.before; bash -c $(shq "$inner"); echo \$? >$1.status; stty -a >$1.stty; sleep 30"
  }
  pid_of() {
    for _ in $(seq 100); do
      [ -s "$work/$1.pid" ] && { cat "$work/$1.pid"; return; }
      sleep 0.1
    done
  }
  check() { # NAME WANTED-STATUS
    local s
    s=$(status_of "$1")
    [ "$s" = "$2" ] || fail "$1: status '$s', wanted $2:"$'\n'"$(t capture-pane -p -t "$1")"
    cmp -s "$work/$1.before" "$work/$1.stty" || fail "$1: terminal not restored"
  }

  pane typed
  wait_for typed '^> ?$' &&
    t send-keys -t typed '6*7\;' Enter && wait_for typed '^ *42$' &&
    t send-keys -t typed 'x +' Enter '	a * * 3\;' Enter && wait_for typed '^ +\^$' &&
    t send-keys -t typed 'standin_busy(20000)\;' Enter && sleep 1 && t send-keys -t typed C-c &&
    wait_for typed '^Interrupted$' &&
    t send-keys -t typed 'quit' Enter
  check typed 0
  # The caret stands under the second "*" (the Tab typed became the editor's
  # indentation of four).
  t capture-pane -p -t typed | grep -qE '^ {8}\^$' || fail "caret line: $(t capture-pane -p -t typed)"
  # Under -e 2 an interrupt is an error shown (quit then ends with 4), and
  # each statement after it shows its own result, not the one before's.
  # Each pane: name, the statement interrupted, what shows it is under way,
  # and options beside -e 2.
  interrupted_then_counts() {
    pane "$1" "" "-e 2 ${4:-}"
    wait_for "$1" '^> ?$' &&
      t send-keys -t "$1" "$2" Enter && wait_for "$1" "$3" &&
      sleep 1 && t send-keys -t "$1" C-c && wait_for "$1" '^Interrupted$' &&
      t send-keys -t "$1" '5\;' Enter && wait_for "$1" '^ *5$' &&
      t send-keys -t "$1" '6\;' Enter && wait_for "$1" '^ *6$' &&
      t send-keys -t "$1" 'quit' Enter
    check "$1" 4
  }
  interrupted_then_counts interrupted 'standin_busy(20000)\;' '^> standin_busy'
  # The same with a long output still being read when the interrupt is
  # shown: the kernel has sent the statement's end behind it by then.
  interrupted_then_counts flooded 'standin_flood(2000000, "line ", "lines")\;' '^line [0-9]+$'
  # The same across a slow link: a kernel started on its own, reached by
  # host and port through the test relay (a byte every 40 ms), has ended the
  # statement before a question asked while the interrupt is shown reaches
  # it (the stand-in told not to wait for one at all).
  bin=$(dirname "$tavixterm")
  if [ -x "$bin/tcp_relay" ] && [ -x "$bin/kernhost" ]; then
    port_in() { # FILE PREFIX: the port a program announces in FILE, given 10 s
      local port
      for _ in $(seq 100); do
        port=$(sed -n "s/^$2 //p" "$1")
        [ -n "$port" ] && break
        sleep 0.1
      done
      echo "$port"
    }
    TAVIX_STANDIN_SETTLE_MS=0 "$bin/kernhost" -noclient >"$work/relayed.kernel" 2>&1 &
    kernel_port=$(port_in "$work/relayed.kernel" 'Server bound on port')
    # (the relay ends at the end of its input; the sleep that holds it open
    # must not hold the test's output open too, or the test waits for it)
    sleep 120 </dev/null 2>/dev/null | "$bin/tcp_relay" "$kernel_port" 1 40 1 40 >"$work/relayed.relay" 2>&1 &
    relay_pid=$!
    relay_port=$(port_in "$work/relayed.relay" 'Relay on port')
    interrupted_then_counts relayed 'standin_busy(20000)\;' '^> standin_busy' "-h localhost -p $relay_port"
    kill "$relay_pid" 2>/dev/null
  fi

  # The editor at work in the loop: a syntax error on a statement's first
  # line brings the line back with the cursor on the fault (one Delete mends
  # it); Ctrl-_ interrupts an evaluation and drops what was typed ahead;
  # what is typed during an evaluation that ends by itself is kept; Up
  # recalls the last line. The lines are in the history file at the end.
  pane recall "" "--historyfile=history"
  wait_for recall '^> ?$' &&
    t send-keys -t recall '1 +* 2\;' Enter && wait_for recall 'syntax error, `\*` unexpected:' &&
    wait_for recall '^> 1 \+\* 2;$' && t send-keys -t recall DC Enter && wait_for recall '^ *3$' &&
    t send-keys -t recall 'standin_busy(20000)\;' Enter && sleep 1 && t send-keys -t recall '99\;' Enter C-_ &&
    wait_for recall '^Interrupted$' &&
    t send-keys -t recall 'standin_busy(1000)\;' Enter '8*8\;' Enter && wait_for recall '^ *64$' &&
    t send-keys -t recall Up && wait_for recall '^> 8\*8;$' && t send-keys -t recall C-e BSpace '+1\;' Enter &&
    wait_for recall '^ *65$' && t send-keys -t recall 'quit' Enter
  check recall 0
  screen=$(t capture-pane -p -t recall)
  grep -qx ' *99' <<<"$screen" && fail "Ctrl-_ kept the type-ahead: $screen"
  [ "$(grep -cx '> 8\*8;' <<<"$screen")" = 1 ] || fail "type-ahead shown other than once: $screen"
  printf '1 +* 2;\n1 + 2;\nstandin_busy(20000);\nstandin_busy(1000);\n8*8;\n8*8+1;\n' |
    cmp -s - "$work/history" || fail "history file: $(cat "$work/history")"
  # The next session starts with those lines.
  pane again "" "--historyfile=history"
  wait_for again '^> ?$' && t send-keys -t again Up Enter && wait_for again '^ *65$' && t send-keys -t again 'quit' Enter
  check again 0
  # Characters of several bytes before a syntax error: the line comes back
  # with the cursor on the fault, and the caret line stands under it, each
  # character one column and one step (the parser's column counts bytes).
  pane characters "" "--historyfile=characters-history"
  wait_for characters '^> ?$' &&
    t send-keys -t characters '`αβγ` +* 2\;' Enter && wait_for characters '^> `αβγ` \+\* 2;$' &&
    sleep 0.3 && [ "$(t display -p -t characters '#{cursor_x}')" = 9 ] ||
    fail "cursor of the recalled line: $(t display -p -t characters '#{cursor_x}')"
  t send-keys -t characters DC Enter && wait_for characters '^ *(αβγ \+ 2|2 \+ αβγ)$' &&
    t send-keys -t characters 'interface(errorcursor=false)\;' Enter '`αβγ` +* 2\;' Enter &&
    wait_for characters '^`αβγ` \+\* 2;$' && wait_for characters '^ {7}\^$' &&
    t send-keys -t characters 'quit' Enter
  check characters 0
  # After a statement the faulty line comes back too (the line feed that
  # ended the line before is no line of the next statement), and with two
  # statements on the line the cursor stands on the fault of the second.
  pane following "" "--historyfile=following-history"
  wait_for following '^> ?$' &&
    t send-keys -t following '5\;' Enter && wait_for following '^ *5$' &&
    t send-keys -t following '6 +* 2\;' Enter && wait_for following 'syntax error, `\*` unexpected:' &&
    sleep 0.3 && [ "$(t display -p -t following '#{cursor_x}')" = 5 ] ||
    fail "first line after a statement not recalled: $(t capture-pane -p -t following)"
  t send-keys -t following DC Enter && wait_for following '^ *8$' &&
    t send-keys -t following '7; 1 +* 2\;' Enter && wait_for following '^ *7$' &&
    wait_for following '^> 7; 1 \+\* 2;$' && sleep 0.3 &&
    [ "$(t display -p -t following '#{cursor_x}')" = 8 ] ||
    fail "second statement of a line: $(t capture-pane -p -t following)"
  t send-keys -t following DC Enter && wait_for following '^ *3$' && t send-keys -t following 'quit' Enter
  check following 0
  t capture-pane -p -t following | grep -qE '^ +\^$' && fail "a caret line where the line came back: $(t capture-pane -p -t following)"
  # A faulty line played back by "!!!" is shown with its caret line, not
  # brought back: the keys would wait for the playback's end and bring back
  # the meta line instead, with the cursor where the fault was.
  pane played "" "--historyfile=$work/played-history"
  wait_for played '^> ?$' &&
    t send-keys -t played '1 +* 2\;' Enter && wait_for played '^> 1 \+\* 2;$' &&
    t send-keys -t played C-g '5*5\;' Enter && wait_for played '^ *25$' &&
    t send-keys -t played '!!! 2' Enter && wait_for played '^>> 5\*5;$' && sleep 0.5 &&
    t capture-pane -p -t played | grep -qE '^ {3}\^$' && t capture-pane -p -t played | grep -v '^$' | tail -n 1 | grep -qE '^> ?$' ||
    fail "faulty line played back: $(t capture-pane -p -t played)"
  t send-keys -t played C-g 'quit' Enter
  check played 0
  # What the editor draws stands where it counts it: a line recalled from a
  # damaged history file shows "?" for the bytes that make no character, and
  # with no screen width a list of completions and the line drawn again
  # after it stay on the screen.
  printf 'ab\303(cd\355\240\200ef;\n' >"$work/damaged-history"
  pane damaged "" "--historyfile=damaged-history"
  wait_for damaged '^> ?$' && t send-keys -t damaged Up && wait_for damaged '^> ab\?\(cd\?ef;$' &&
    t send-keys -t damaged C-g 'interface(screenwidth=infinity)\;' Enter 'alpha := 1\;' Enter \
      'alphabet := 2\;' Enter && wait_for damaged '^ *alphabet := 2$' &&
    t send-keys -t damaged 'alp' C-t && wait_for damaged '^alphabet$' && wait_for damaged '^> alp$' &&
    t send-keys -t damaged C-g 'quit' Enter
  check damaged 0
  # A history file that cannot be written is reported once, when quit ends
  # the session.
  pane nosave "" "--historyfile=no/such/folder/history"
  wait_for nosave '^> ?$' && t send-keys -t nosave '1\;' Enter && wait_for nosave '^ *1$' &&
    t send-keys -t nosave 'quit' Enter
  check nosave 0
  [ "$(t capture-pane -p -t nosave | grep -c 'failed to save command history')" = 1 ] ||
    fail "history save failure not reported once: $(t capture-pane -p -t nosave)"

  # Stopped and continued (job control: the shell puts its own terminal
  # mode back meanwhile), the editor takes its keys as before: a line is
  # echoed once and Up recalls the last one.
  pane continued
  wait_for continued '^> ?$' && kill -STOP "$(pid_of continued)" && sleep 0.3 &&
    stty -F "$(t display -p -t continued '#{pane_tty}')" sane && kill -CONT "$(pid_of continued)" &&
    sleep 0.3 && t send-keys -t continued '6*7\;' Enter && wait_for continued '^ *42$' &&
    t send-keys -t continued Up && sleep 0.5
  screen=$(t capture-pane -p -t continued)
  [ "$(grep -cx '> 6\*7;' <<<"$screen")" = 2 ] && ! grep -qx '6\*7;' <<<"$screen" ||
    fail "keys after a stop and continue: $screen"
  t send-keys -t continued C-g 'quit' Enter
  check continued 0
  pane term
  wait_for term '^> ?$' && kill -TERM "$(pid_of term)"
  check term 2
  # A hangup at the prompt (the terminal window closed) ends the run with 3
  # and keeps the lines typed in it, as quit keeps them.
  pane hup "" "--historyfile=$work/hup-history"
  wait_for hup '^> ?$' && t send-keys -t hup '11\;' Enter && wait_for hup '^ *11$' && sleep 0.3 &&
    kill -HUP "$(pid_of hup)"
  check hup 3
  printf '11;\n' | cmp -s - "$work/hup-history" || fail "history at a hangup: '$(cat "$work/hup-history" 2>&1)'"
  # Keys from a terminal that goes away while the output still reaches one
  # (tavixterm reading a second terminal, closed after a syntax error): the
  # faulty line that came back is entered once more and the run ends with
  # quit, rather than failing and coming back for ever.
  if command -v python3 >/dev/null; then
    cat >"$work/lost-keys.py" <<'PY'
import os, pty, subprocess, sys, time
def wait_for(path):
    for _ in range(300):
        if os.path.exists(path):
            return
        time.sleep(0.1)
work, command = sys.argv[1], sys.argv[2:]
master, slave = pty.openpty()
run = subprocess.Popen(command, stdin=slave)
os.close(slave)
wait_for(work + "/lost.type")
os.write(master, b"1 +* 2;\r")
wait_for(work + "/lost.close")
os.close(master)
try:
    result = "ended %d" % run.wait(timeout=10)
except subprocess.TimeoutExpired:
    run.kill()
    run.wait()
    result = "still running"
open(work + "/lost.result", "w").write(result + "\n")
PY
    t new-session -d -s lost -x 120 -y 40 "python3 $(shq "$work/lost-keys.py") $(shq "$work") $(shq "$tavixterm"); sleep 30"
    wait_for lost '^> ?$' && touch "$work/lost.type" && wait_for lost 'syntax error, `\*` unexpected:' &&
      sleep 0.3 && touch "$work/lost.close"
    for _ in $(seq 150); do [ -s "$work/lost.result" ] && break; sleep 0.1; done
    [ "$(cat "$work/lost.result" 2>/dev/null)" = "ended 0" ] ||
      fail "keys from a terminal gone: '$(cat "$work/lost.result" 2>/dev/null)':"$'\n'"$(t capture-pane -p -t lost)"
  fi
  # Standard output into a pipe whose reader has gone (a "| head" that has
  # its lines): the next write ends tavixterm as it ends any program, and the
  # terminal it had in raw mode for the editor is put back.
  t new-session -d -s headed -c "$work" -x 120 -y 40 \
    "stty -a >headed.before; bash -c $(shq "set -o pipefail; $(shq "$tavixterm") | head -7"); echo \$? >headed.status; stty -a >headed.stty; sleep 30"
  # (head holds the prompt back, as a line not yet ended.) On a busy machine
  # head may take its seventh line only after the result and the next prompt
  # went into the pipe; the second statement's output then meets the closed
  # pipe.
  wait_for headed 'Type \? for help' && sleep 0.5 && t send-keys -t headed '1\;' Enter &&
    sleep 1 && t send-keys -t headed '2\;' Enter
  check headed 141
  # A signal while the kernel starts ends that kernel too: it would wait
  # another 19 s for its announcement and then for a client.
  pane early "TAVIX_STANDIN_ANNOUNCE_MS=20000"
  sleep 1 && kill -INT "$(pid_of early)"
  check early 66
  # No kernel of these panes is left (each pane's kernel ended with it). Other
  # tests run kernels of the same build at the same time, so only those
  # working in this session's folder count.
  kernels() {
    local p
    for p in $(pgrep -f "^$(dirname "$tavixterm")/kernhost"); do
      [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$(pwd -P)" ] && echo "$p $(tr '\0' ' ' <"/proc/$p/cmdline")"
    done
  }
  for _ in $(seq 30); do [ -z "$(kernels)" ] && break; sleep 0.1; done
  [ -n "$(kernels)" ] && fail "a kernel was left behind: $(kernels)"
  # Piped input with -F goes on at the console.
  pane piped "printf \"5;\\\\n\" |" -F
  wait_for piped '^ *5$' && t send-keys -t piped '6\;' Enter && wait_for piped '^ *6$' && t send-keys -t piped 'quit' Enter
  check piped 0
  # A kernel's READLINE that meets the end of piped input with -F is answered
  # at the console too: the keys typed, not the pipe's end taken for a "quit".
  printf 'interface(prettyprint=0):\nstandin_stream("READLINE", 0);\n' >readline-piped.tvx
  pane readpipe "cat readline-piped.tvx |" -F
  wait_for readpipe '^> standin_stream' && sleep 0.5 && t send-keys -t readpipe -l 'typed answer' &&
    t send-keys -t readpipe Enter && wait_for readpipe '^`typed answer\\n`$' &&
    t send-keys -t readpipe '6*7\;' Enter && wait_for readpipe '^42$' && t send-keys -t readpipe 'quit' Enter
  check readpipe 0
  t kill-server 2>/dev/null
fi

# The Windows build in Wine's console, in a tmux pane: the logo, a statement,
# a syntax error bringing the faulty line back to be mended, a line typed
# with characters beyond ASCII, and quit ending with 0. Wine's console keeps
# up only with keys typed one at a time. The faulty line comes back by itself
# with the cursor on the fault, as on a POSIX terminal.
if command -v tmux >/dev/null && [ ${#runner[@]} != 0 ]; then
  tm=(tmux -f /dev/null -S "$work/wine-tmux")
  line=$(printf '%q ' "${runner[@]}" "$tavixterm" "--historyfile=$work/wine-history")
  TERM=xterm-256color "${tm[@]}" new-session -d -x 100 -y 40 \
    "bash --norc -c $(printf %q "$line; echo \$? >$(printf %q "$work/wine.status"); sleep 60")"
  screen() { "${tm[@]}" capture-pane -p "$@" -t 0 | tr -d '\r'; }
  # seen PATTERN [COUNT]: the screen shows COUNT lines matching within 60 s
  seen() {
    for _ in $(seq 600); do
      [ "$(screen | grep -cE -- "$1")" -ge "${2:-1}" ] && return 0
      sleep 0.1
    done
    fail "wine: no /$1/ on the screen:"$'\n'"$(screen)"
    return 1
  }
  # (tmux takes a lone ";" for the end of its command)
  slow() {
    local i c
    for ((i = 0; i < ${#1}; i++)); do
      c=${1:i:1}
      [ "$c" = ";" ] && c='\;'
      "${tm[@]}" send-keys -t 0 -l "$c"
      sleep 0.1
    done
  }
  keys() { for k in "$@"; do "${tm[@]}" send-keys -t 0 "$k"; sleep 0.2; done; }
  # typed characters beyond ASCII (one from outside the BMP too), one key
  # each, whatever the locale of this shell
  typed() { for c in "$@"; do "${tm[@]}" send-keys -t 0 -l "$c"; sleep 0.1; done; }
  seen 'Type \? for help' && slow '6*7;' && keys Enter && seen '^ *42$' &&
    slow '1 +* 2;' && keys Enter && seen 'syntax error, `\*` unexpected:' &&
    seen '^> 1 \+\* 2;' 2 && keys DC Enter && seen '^ *3$' &&
    typed s ' ' : = ' ' '"' é 漢 字 😀 '"' '\;' && keys Enter && seen '^ +s := "' &&
    slow 'quit' && keys Enter
  for _ in $(seq 300); do [ -s "$work/wine.status" ] && break; sleep 0.1; done
  [ "$(cat "$work/wine.status" 2>/dev/null)" = 0 ] || fail "wine: status '$(cat "$work/wine.status" 2>/dev/null)', wanted 0"
  # The console hands over UTF-16; the line must reach the history file as
  # the UTF-8 text typed, not in the console's code page.
  tr -d '\r' <"$work/wine-history" | grep -qxF 's := "é漢字😀";' ||
    fail "wine: the typed line is not in the history as UTF-8:"$'\n'"$(od -c "$work/wine-history")"
  "${tm[@]}" kill-server 2>/dev/null
fi

echo "failures: $failures"
[ "$failures" = 0 ]
