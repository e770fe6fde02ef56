#!/usr/bin/env bash
# A script that uses every directive, run by tavixterm with kernhost and the
# stand-in engine: what the engine evaluates is what the preprocessor made
# of the script under each -D / -U / -I choice.
# Usage: preprocessor_session.sh TAVIXTERM WORKDIR [RUNNER...]
set -u
tavixterm=$1
work=$2
shift 2
runner=("$@")   # wine for the Windows build
rm -rf "$work" && mkdir -p "$work/parts" "$work/incdir" || exit 1
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >main.tvx <<'SCRIPT'
$define SQ(x) ((x)*(x))
$define N 10
$ifdef WIDE
$define W 100
$elif NARROW
$define W 1
$else
$define W 50
$endif
$ifndef N
1000001;
$elifdef N
$include "parts/helper.tvx"
$endif
$include <lib.tvx>
$undef N
$ifdef N
1000002;
$else
SQ(W)+1;
$endif
"N and (* N";
$file "renamed.tvx" 100
__LINE__;
1 +* 2;
SCRIPT
printf 'N*2;\n' >parts/helper.tvx
cat >incdir/lib.tvx <<'SCRIPT'
$ifdef N
$elifndef W
1000003;
$endif
$ifdef W
W+N;
$endif
SCRIPT

# expect NAME LINES... -- ARGS...: each of LINES must be a whole line of the output.
expect() {
  local name=$1 out status
  shift
  local want=()
  while [ "$1" != -- ]; do want+=("$1"); shift; done
  shift
  out=$(timeout 60 "${runner[@]}" "$tavixterm" -q "$@" </dev/null 2>&1)
  status=$?
  out=${out//$'\r'/}
  # results are laid out in 2-D, centred on the screen
  out=$(sed 's/^ *//' <<<"$out")
  [ "$status" = 0 ] || fail "$name: status $status; output:"$'\n'"$out"
  for line in "${want[@]}"; do
    grep -qxF -- "$line" <<<"$out" || fail "$name: no line '$line' in:"$'\n'"$out"
  done
  grep -q '100000[123]' <<<"$out" && fail "$name: an inactive branch ran:"$'\n'"$out"
  printf '%s\n' "$out" >"$work/$name.out"
}

expect plain 20 60 2501 '"N and (* N"' 100 -- -I incdir main.tvx
[ -n "${runner[*]}" ] && { [ $failures = 0 ] && echo "all cases passed"; exit $((failures > 0)); }
expect wide 20 110 10001 -- -D WIDE -I 'x,incdir' main.tvx
expect narrow 20 11 2 -- -DNARROW=yes -I incdir main.tvx
expect undone 20 60 2501 -- -D WIDE -U WIDE -I incdir main.tvx
# the syntax error names the file and line that $file gave
grep -q 'renamed.tvx' plain.out && grep -q '101' plain.out || fail "syntax error position: $(cat plain.out)"
# without -I the angle-bracket include is not found; a preprocessor error
# reaches the user as a syntax error of its line, and under -e 0 the run goes on
out=$(timeout 60 "$tavixterm" -q -e 0 main.tvx </dev/null 2>&1 | sed 's/^ *//')
grep -q 'syntax error, cannot open $include file: lib.tvx' <<<"$out" || fail "missing include: $out"
grep -qx 2501 <<<"$out" || fail "after the missing include: $out"
# the name of an include that is not found is shown as the script wrote
# it, percent signs and all, not as a message template filled in with the
# line number and the script's own name
printf '$include "data%%1.txt"\n$include "x%%2y%%%%"\n6;\n' >percent.tvx
out=$(timeout 60 "$tavixterm" -q -e 0 percent.tvx </dev/null 2>&1 | sed 's/^ *//')
grep -qF 'on line 1 of "percent.tvx", syntax error, cannot open $include file: data%1.txt:' <<<"$out" &&
  grep -qF 'on line 2 of "percent.tvx", syntax error, cannot open $include file: x%2y%%:' <<<"$out" &&
  grep -qx 6 <<<"$out" || fail "include names with percent signs: $out"
printf '$else\n7;\n' >stray.tvx
out=$(timeout 60 "$tavixterm" -q -e 0 stray.tvx </dev/null 2>&1 | sed 's/^ *//')
grep -q 'syntax error, $else with no active $ifdef or $ifndef' <<<"$out" && grep -qx 7 <<<"$out" ||
  fail "stray \$else: $out"
# a file that ends inside its own $ifdef is named in the report, with the
# line where it ended, and under -e 0 its includer goes on
printf 'x;\n$ifndef A\ny;\n' >openif.tvx
printf 'm1;\n$include "openif.tvx"\nm3;\n' >includer.tvx
out=$(timeout 60 "$tavixterm" -q -e 0 includer.tvx </dev/null 2>&1 | sed 's/^ *//')
grep -q 'on line 4 of "openif.tvx", syntax error, unexpected end of input in $ifdef' <<<"$out" &&
  grep -qx m3 <<<"$out" || fail "include ending in its \$ifdef: $out"
# under -e 2 an error ends the included file inside its own $ifdef, with
# no report of that $ifdef, and the includer goes on
printf '$ifndef A\nerror("boom");\n1000001;\n$endif\n' >fails.tvx
printf '$include "fails.tvx"\n2+5;\n' >runs_on.tvx
out=$(timeout 60 "$tavixterm" -q -e 2 runs_on.tvx </dev/null 2>&1 | sed 's/^ *//')
grep -q 'boom' <<<"$out" && grep -qx 7 <<<"$out" && ! grep -q 'syntax error\|1000001' <<<"$out" ||
  fail "error inside an included \$ifdef under -e 2: $out"
# a macro is not expanded inside a longer name with a non-ASCII letter
printf '$define T 300\n\xce\x94T := 5;\nT + \xce\x94T;\n' >names.tvx
out=$(timeout 60 "$tavixterm" -q names.tvx </dev/null 2>&1 | sed 's/^ *//')
grep -qx 305 <<<"$out" || fail "macro inside a longer name: $out"
# nor as the exponent of a number
printf 'x := 1E-3;\n2.5e+2 + e;\n' >numbers.tvx
out=$(timeout 60 "$tavixterm" -q -D E=10 -D e=7 numbers.tvx </dev/null 2>&1 | sed 's/^ *//')
grep -qx 'x := 0.001' <<<"$out" && grep -qx '257.' <<<"$out" || fail "macro as an exponent: $out"
# a lone double quote in a shell line is the shell's: the macro of the next
# line is expanded and no string is left open at the end
printf '%s\n' '$define N 5' "!echo 'say \"hi'" 'N+1;' >bang.tvx
out=$(timeout 60 "$tavixterm" -q bang.tvx </dev/null 2>&1 | sed 's/^ *//')
grep -qxF 'say "hi' <<<"$out" && grep -qx 6 <<<"$out" && ! grep -q 'syntax error' <<<"$out" ||
  fail "shell line with a lone quote: $out"
# under -e 0 the rest of a faulty line goes, with the string it opened
printf '%s\n' '$define N 5' '1 +* "abc' 'N+1;' >dropped.tvx
out=$(timeout 60 "$tavixterm" -q -e 0 dropped.tvx </dev/null 2>&1 | sed 's/^ *//')
grep -qx 6 <<<"$out" && ! grep -q 'end of input' <<<"$out" || fail "rest of a faulty line dropped: $out"

[ $failures = 0 ] && echo "all cases passed"
exit $((failures > 0))
