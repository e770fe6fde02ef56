#!/usr/bin/env bash
# The pager as a user meets it: tavixterm with kernhost and the stand-in
# engine in a tmux pane of 25 lines, interface(paging=true,
# screenheight=25), 100 lines of output ("row 1" .. "row 100"), and keys
# typed at each "-- More" prompt; then paged help (CHAR "pagedhelp" text,
# and a help database made by the help fixture generator, shown for a HELP
# request and for a "?" line), and no prompt at all when the output is a
# file or the input a script. With a RUNNER (wine), the Windows build in
# Wine's console: one prompt and a search.
# Usage: pager_session.sh TAVIXTERM HELP_CORPUS WORKDIR [RUNNER...]
set -u
tavixterm=$1
help_corpus=$2
work=$3
shift 3
runner=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$work" && mkdir -p "$work" || exit 1
cd "$work" || exit 1
export HOME=$work
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; [ ${#runner[@]} = 0 ] || exit 77; exit 0; }
sock="tvxpager$$"
. "$here/session_tmux.sh"
trap 't kill-server 2>/dev/null' EXIT

more='-- More (? for help) --'

# type NAME STATEMENT: typed at the prompt, ended with ";" and Enter
type_statement() {
  t send-keys -t "$1" -l "$2"
  t send-keys -t "$1" -l '\;'
  t send-keys -t "$1" Enter
}

# help_session NAME COLUMNS DATABASE: DATABASE built from ./manifest, and
# tavixterm started in a pane of COLUMNS with its help path set to it
help_session() {
  "$help_corpus" build manifest . >/dev/null || fail "$1: the help database could not be built"
  t new-session -d -s "$1" -x "$2" -y 25 "env TERM=xterm-256color '$tavixterm'; sleep 60"
  wait_for "$1" '^>' || exit 1
  type_statement "$1" "standin_stream(\"HELP\", setpath, \"$work/$3\")"
}

# key NAME KEY...: keys typed one by one (Space, Enter and Escape by name)
key() {
  local name=$1
  shift
  for k in "$@"; do
    case $k in
      Space|Enter|Escape|C-d) t send-keys -t "$name" "$k" ;;
      *) t send-keys -t "$name" -l "$k" ;;
    esac
  done
}

# above_prompt NAME LINE [PROMPT [PROMPTS]]: the pane shows the prompt with
# LINE right above it, within 20 s; PROMPTS prompts on the pane (1: an old
# one must have been erased)
above_prompt() {
  local name=$1 want=$2 prompt=${3:-$more} prompts=${4:-1} screen got
  for _ in $(seq 200); do
    screen=$(t capture-pane -p -t "$name")
    got=$(awk -v p="$prompt" 'index($0, p) == 1 { print prev } { prev = $0 }' <<<"$screen" | tail -n 1)
    if [ "$got" = "$want" ]; then
      [ "$(grep -cF -- "-- More" <<<"$screen")" = "$prompts" ] || fail "$name: an old prompt was not erased:"$'\n'"$screen"
      return 0
    fi
    sleep 0.1
  done
  fail "$name: no '$want' above '$prompt':"$'\n'"$screen"
  return 1
}

# no_line NAME TEXT: no line of the pane is TEXT
no_line() {
  local screen
  screen=$(t capture-pane -p -t "$1")
  grep -qxF -- "$2" <<<"$screen" && fail "$1: the line '$2' is shown:"$'\n'"$screen"
}

flood() {
  type_statement "$1" 'standin_flood(100, "row ", lines)'
  above_prompt "$1" "row 23"
}

# ---- the Windows build: one prompt, a page, a search ----
if [ ${#runner[@]} != 0 ]; then
  # One key at a time, as a person types: Wine's console loses keys that
  # arrive together.
  key() {
    local name=$1
    shift
    for k in "$@"; do
      case $k in
        Space|Enter|Escape) t send-keys -t "$name" "$k" ;;
        *) t send-keys -t "$name" -l "$k" ;;
      esac
      sleep 0.2
    done
  }
  t new-session -d -s win -x 80 -y 25 "env TERM=xterm-256color WINEDEBUG=-all $(printf '%q ' "${runner[@]}" "$tavixterm"); sleep 60"
  wait_for win '^>' || exit 1
  type_statement win 'interface(paging=true, screenheight=25)'
  flood win
  key win Space
  above_prompt win 'row 46'
  key win / 'w 57' Enter
  above_prompt win 'row 67'
  grep -qxF '... 10 lines skipped ...' <<<"$(t capture-pane -p -t win)" || fail "win: no report before the match"
  key win q
  wait_for win '^\.\.\. 33 lines skipped$'
  echo "failures: $failures"
  [ "$failures" = 0 ]
  exit
fi

# ---- keys at the prompt ----
t new-session -d -s keys -x 80 -y 25 "env TERM=xterm-256color '$tavixterm'; sleep 60"
t set-option -t keys remain-on-exit on >/dev/null
wait_for keys '^>' || exit 1
type_statement keys 'interface(paging=true, screenheight=25)'
flood keys
# the prompt in its own colour (slot 5), the line above it in none
screen=$(t capture-pane -p -e -t keys)
grep -q $'\e\\[[0-9;]*m-- More (? for help) --' <<<"$screen" || fail "keys: the prompt is not coloured:"$'\n'"$screen"
grep -qx 'row 23' <<<"$screen" || fail "keys: the rows are coloured:"$'\n'"$screen"

# keys typed, and the line right above the next prompt
while IFS='|' read -r keys want; do
  read -ra typed <<<"$keys"
  key keys "${typed[@]}"
  above_prompt keys "$want" || break
done <<'EOF'
Space|row 46
5 Space|row 51
5 Z|row 56
Space|row 61
Enter|row 62
D|row 73
EOF
key keys q
wait_for keys '^\.\.\. 27 lines skipped$'
no_line keys 'row 74'

flood keys
key keys s
above_prompt keys 'row 35'
grep -qxF '... 1 lines skipped ...' <<<"$(t capture-pane -p -t keys)" || fail "keys: no report after S"
no_line keys 'row 24'
key keys f
above_prompt keys 'row 69'
grep -qxF '... 23 lines skipped ...' <<<"$(t capture-pane -p -t keys)" || fail "keys: no report after F"
key keys R
wait_for keys '^row 100$' && wait_for keys '^>$'

# searching: a match in the middle of a line shows the line from its start;
# an empty search line repeats the search; N finds the next one
flood keys
key keys / 'w 57' Enter
above_prompt keys 'row 67'
grep -qxF '... 33 lines skipped ...' <<<"$(t capture-pane -p -t keys)" || fail "keys: no report before the match"
grep -qxF 'row 57' <<<"$(t capture-pane -p -t keys)" || fail "keys: the matching line is not shown whole"
key keys / 7 Enter
above_prompt keys 'row 80'
key keys / Enter
above_prompt keys 'row 97'
grep -qxF 'row 87' <<<"$(t capture-pane -p -t keys)" || fail "keys: the repeated search did not find row 87"
key keys N
wait_for keys '^\.\.\. 3 lines skipped$'

# the help, then the prompt again; Escape is Q
flood keys
key keys 5 '?'
wait_for keys '^Paging commands are generally single keys'
above_prompt keys '' "$more" 2
key keys Space
above_prompt keys 'row 28' "$more" 2
key keys Escape
wait_for keys '^\.\.\. 72 lines skipped$'

# ---- paged help: CHAR "pagedhelp" text with its markup ----
page='==Options==\n* one\n> plot(x);\n'
for i in $(seq 1 30); do page+="help $i\n"; done
page+='a\n\n\n\n\nb\n'
t new-session -d -s help -x 80 -y 25 "env TERM=xterm-256color '$tavixterm'; sleep 60"
wait_for help '^>' || exit 1
type_statement help "standin_push(20, \"$page\", \"pagedhelp\", \"topic\" = \"plot\")"
above_prompt help 'help 20' '-- More: plot --'
screen=$(t capture-pane -p -e -t help)
grep -q $'\e\\[4mOptions' <<<"$screen" || fail "help: the heading is not underlined:"$'\n'"$screen"
grep -q $'\e\\[[0-9;]*m\\*\e\\[[0-9;]*m one' <<<"$screen" || fail "help: the bullet is not coloured:"$'\n'"$screen"
key help R
wait_for help '^b$'
# with colour one blank line is left of four
grep -A2 -x 'a' <<<"$(t capture-pane -p -t help)" | tr '\n' '|' | grep -qx 'a||b|' ||
  fail "help: blank lines with colour:"$'\n'"$(t capture-pane -p -t help)"
type_statement help 'interface(ansi=false)'
t send-keys -t help C-l
type_statement help "standin_push(20, \"$page\", \"pagedhelp\", \"topic\" = \"plot\")"
above_prompt help 'help 19' '-- More: plot --'
grep -A1 -x 'Options' <<<"$(t capture-pane -p -t help)" | grep -qx -- '-------' ||
  fail "help: no underline without colour:"$'\n'"$(t capture-pane -p -t help)"
key help R
wait_for help '^b$'
grep -A3 -x 'a' <<<"$(t capture-pane -p -t help)" | tr '\n' '|' | grep -qx 'a|||b|' ||
  fail "help: blank lines without colour:"$'\n'"$(t capture-pane -p -t help)"
type_statement help 'interface(ansi=true)'
type_statement help 'standin_push(20, "Help error, no such topic\n", "pagedhelp")'
type_statement help 'standin_push(20, "No exact matches found, try (?#12)\n 1. plot\n", "pagedhelp")'
wait_for help '^ 1\. plot$'
screen=$(t capture-pane -p -e -t help)
grep -q $'^\e\\[[0-9;]*mHelp error, no such topic' <<<"$screen" || fail "help: the help error is not coloured:"$'\n'"$screen"
grep -q $'\e\\[[0-9;]*mNo exact matches found, try (?#\e\\[[0-9;]*m12\e\\[[0-9;]*m)' <<<"$screen" ||
  fail "help: the match numbers are not coloured:"$'\n'"$screen"
grep -q $'^\e\\[[0-9;]*m 1\e\\[[0-9;]*m\\. plot' <<<"$screen" || fail "help: the numbered line is not coloured:"$'\n'"$screen"

# ---- a help database from the fixture generator: HELP and "?" paged ----
{
  echo "database | pager.hdb | replaceable"
  echo "topic | plot"
  printf 'content | '
  for i in $(seq 1 60); do printf 'plot line %d\\n' "$i"; done
  echo
  echo "description | plotting"
  echo "topic | short"
  echo "content | one short line"
} >manifest
help_session hdb 80 pager.hdb
type_statement hdb 'help("plot")'
above_prompt hdb 'plot line 23' '-- More: plot --'
key hdb ' '
above_prompt hdb 'plot line 46' '-- More: plot --'
key hdb q
wait_for hdb '^\.\.\. 14 lines skipped$'
key hdb '?plot' Enter
above_prompt hdb 'plot line 23' '-- More: plot --'
key hdb q
wait_for hdb '^\.\.\. 37 lines skipped$'
# help text whose last line has no line feed keeps that line: the prompt
# after it starts a line of its own
key hdb '?short' Enter
wait_for hdb '^one short line$'
# a topic that is not found is named as it was typed, percent signs and all
key hdb '?x%0y%%z' Enter
wait_for hdb '^Help error, help for `x%0y%%z` not found$'

# ---- a help page in UTF-8 at 40 columns: lines as wide as the screen
# allows, never wider, and an example typed back as it is shown ----
cat >utf8.tws <<'EOF'
{VERSION 4 0 "HELP" "4.0"}
{SECT 0
{PARA 0 "" 0 "" {TEXT 0 0 "Η συνάρτηση ημίτονο και η συνάρτηση συνημίτονο είναι περιοδικές."}}
{PARA 0 "" 0 "" {TEXT 0 0 "行列 の 大きさ は 行数 と 列数 で 決まります。 これは 画面 より 長い 文 です。"}}
{PARA 0 "" 0 "" {TEXT 0 0 "行列式は正方行列に対してのみ定義され、その値は行と列の入れ替えで変わりません。"}}
{PARA 0 "" 0 "" {TEXT 0 0 "name	value	meaning of the tabbed words that run on"}}
{PARA 0 "> " 0 "" {TVXTEXT 1 0 0 "s := \"one two three four five six seven eight nine\";"}}
}
EOF
printf 'database | utf8.hdb | replaceable\ntopic | greek\npage | utf8.tws\n' >manifest
help_session utf8 40 utf8.hdb
key utf8 '?greek' Enter
if wait_for utf8 'nine";$'; then
  # the help's lines, joined where the terminal wrapped them
  shown=$(t capture-pane -p -J -t utf8 | awk 'on; /^> \?greek$/ { on = 1 }')
  grep -qx 'Η συνάρτηση ημίτονο και η συνάρτηση' <<<"$shown" ||
    fail "utf8: the Greek line is broken early:"$'\n'"$shown"
  wide=$(python3 -c '
import sys, unicodedata
def cells(line):
    n = 0
    for c in line:
        n = (n // 8 + 1) * 8 if c == "\t" else n + (2 if unicodedata.east_asian_width(c) in "WF" else 1)
    return n
print("\n".join(l for l in sys.stdin.read().split("\n") if cells(l) > 40))' <<<"$shown")
  [ -z "$wide" ] || fail "utf8: lines wider than the screen:"$'\n'"$wide"
  typed=$(awk '/^> s :=/ { on = 1 } on && /^> / { line = substr($0, 3); if (sub(/\\$/, "", line)) { text = text line } else { print text line; exit } }' <<<"$shown")
  [ "$typed" = 's := "one two three four five six seven eight nine";' ] ||
    fail "utf8: the example typed back is '$typed':"$'\n'"$shown"
fi

# ---- a help page with math, with no screen width: the math stands at the
# left edge, not centred on the 9999-column page it is laid out on ----
cat >math.tws <<'EOF'
{VERSION 4 0 "HELP" "4.0"}
{SECT 0
{PARA 0 "" 0 "" {TEXT 0 0 "before the math"}}
{PARA 11 "" 0 "" {XPPMATH 20 "*&-%$sinG6#%\"xG\"\"\"\"\"#!\"\""}}
{PARA 0 "" 0 "" {TEXT 0 0 "after the math"}}
}
EOF
printf 'database | math.hdb | replaceable\ntopic | mathpage\npage | math.tws\n' >manifest
help_session math 80 math.hdb
type_statement math 'interface(screenwidth=infinity)'
key math '?mathpage' Enter
if wait_for math 'after the math'; then
  shown=$(t capture-pane -p -J -S - -t math | sed 's/ *$//' | awk 'on; /^> \?mathpage$/ { on = 1 }')
  want=$'before the math\nsin(x)\n------\n  2\nafter the math'
  [ "$(grep -v '^$' <<<"$shown" | head -5)" = "$want" ] || fail "math: not at the left edge:"$'\n'"$shown"
fi

# ---- a search while lines are played back: the search text is typed, and
# the played line after the paged one runs ----
t new-session -d -s played -x 80 -y 25 "env TERM=xterm-256color '$tavixterm'; sleep 60"
wait_for played '^>' || exit 1
type_statement played 'interface(paging=true, screenheight=25)'
flood played
key played q
type_statement played 'after := 7'
wait_for played '^ +after := 7$'
key played '!!! 2' Enter
above_prompt played 'row 23'
key played / 'w 57' Enter
above_prompt played 'row 67'
key played q
wait_for played '^>> after := 7;$' && wait_for played '^> ?$'
grep -qF 'syntax error' <<<"$(t capture-pane -p -t played)" &&
  fail "played: the search text became a statement:"$'\n'"$(t capture-pane -p -t played)"

# ---- no prompt: output to a file, input from a script ----
printf 'interface(paging=true, screenheight=25);\nstandin_flood(100, "row ", lines);\n' >script.tvx
t new-session -d -s script -x 80 -y 25 "env TERM=xterm-256color '$tavixterm' -q script.tvx; echo ended; sleep 60"
wait_for script '^ended$' && wait_for script '^row 100$'
grep -qF -- '-- More' <<<"$(t capture-pane -p -S - -t script)" && fail "script: a prompt was shown"
t new-session -d -s file -x 80 -y 25 "env TERM=xterm-256color '$tavixterm' -q >out.txt; echo ended; sleep 60"
sleep 2
type_statement file 'interface(paging=true, screenheight=25)'
type_statement file 'standin_flood(100, "row ", lines)'
type_statement file 'quit'
wait_for file '^ended$'
grep -qx 'row 100' out.txt || fail "file: not all the output reached the file:"$'\n'"$(tail -5 out.txt)"
grep -qF -- '-- More' out.txt && fail "file: a prompt was written to the file"

echo "failures: $failures"
[ "$failures" = 0 ]
