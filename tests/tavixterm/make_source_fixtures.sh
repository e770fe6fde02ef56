#!/bin/sh
# Script files for the source-input tests, made by real encoders: the same
# statements as 8-bit text with LF, CR LF and CR line ends (and a DOS
# file's Ctrl-Z at the end), UTF-16 with a byte-order mark in both orders
# (iconv), and UTF-8 with its mark. The last line has no line end. Usage: make_source_fixtures.sh OUTDIR
set -e
out=$1
mkdir -p "$out"
# \351 is e-acute in ISO-8859-1: a character above 127 in every encoding.
printf 'x := 1;\ns := "caf\351 au lait";\nf(x,\n  y);\n# a comment\n\nL := [a, `b c`, "\\""];\nz := x + y;' >"$out/lf.txt"
perl -pe 's/\n/\r\n/' "$out/lf.txt" >"$out/crlf.txt"
tr '\n' '\r' <"$out/lf.txt" >"$out/cr.txt"
{ printf '\377\376'; iconv -f ISO-8859-1 -t UTF-16LE "$out/lf.txt"; } >"$out/utf16le.txt"
{ printf '\376\377'; iconv -f ISO-8859-1 -t UTF-16BE "$out/crlf.txt"; } >"$out/utf16be_crlf.txt"
{ printf '\357\273\277'; cat "$out/lf.txt"; } >"$out/utf8bom.txt"
# As DOS tools leave it: CR LF, a last line end and Ctrl-Z after it.
{ cat "$out/crlf.txt"; printf '\r\n\032'; } >"$out/dos.txt"
# A character above 255 on the second line.
{ printf '\377\376'; printf 'a;\nb := "\342\202\254";\nc;\n' | iconv -f UTF-8 -t UTF-16LE; } >"$out/utf16_wide.txt"
# A file that ends inside a two-byte character.
{ printf '\377\376'; printf 'a;\nb;' | iconv -f UTF-8 -t UTF-16LE; printf 'c'; } >"$out/utf16_half.txt"
# A NUL byte on the second line (a file named nul.txt would be the null device on Windows).
printf 'a;\nb\000c;\nd;\n' >"$out/zero_byte.txt"
