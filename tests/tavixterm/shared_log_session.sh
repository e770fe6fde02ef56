#!/usr/bin/env bash
# Two tavixterm sessions at once that name one echo log: every line reaches
# the log whole, so the log holds the lines of both sessions interleaved,
# never a fragment of one session's line inside another's.
# Usage: shared_log_session.sh TAVIXTERM WORKDIR
set -u
tavixterm=$1
work=$2
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
export TAVIX_STANDIN_LOG=$work/engine.log
export HOME=$work
fail() { echo "FAIL: $*"; exit 1; }

# Lines longer than a stream's usual buffer, echoed while the other session
# echoes many short ones.
long=$(head -c 12000 /dev/zero | tr '\0' a)
for i in $(seq 100); do echo "# $long$i"; done >long.tvx
for i in $(seq 20000); do echo "# short$i"; done >short.tvx
timeout 120 "$tavixterm" --historyfile=none --echofile="$work/log.txt" <short.tvx >/dev/null 2>&1 &
first=$!
for _ in $(seq 400); do grep -q short100 log.txt 2>/dev/null && break; sleep 0.05; done
timeout 120 "$tavixterm" --historyfile=none --echofile="$work/log.txt" <long.tvx >/dev/null 2>&1 ||
  fail "the second session ended with $?"
wait "$first" || fail "the first session ended with $?"
grep -q short20000 log.txt || fail "the first session's last line is not in the log"
whole=$(grep -c "^# a\{12000\}[0-9]*\$" log.txt)
[ "$whole" = 100 ] || fail "$whole of the 100 long lines are whole in the log"
broken=$(grep -v -e '^# short[0-9]*$' -e "^# a\{12000\}[0-9]*\$" log.txt | grep -c -e short -e aaaa)
[ "$broken" = 0 ] || fail "$broken lines in the log hold fragments of the other session's lines"
echo "the lines of both sessions are whole in the log"
