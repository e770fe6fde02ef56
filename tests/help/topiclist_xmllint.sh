#!/bin/sh
# The XML listing of help names, read by xmllint: well-formed, every name an
# element, and names that hold markup characters read back as they are.
# Usage: topiclist_xmllint.sh PROGRAM FOLDER
set -eu
xml=$("$1" "$2")
printf '%s\n' "$xml" | xmllint --noout -
count=$(printf '%s\n' "$xml" | xmllint --xpath 'count(/topics/topic)' -)
[ "$count" = 9 ] || { echo "expected 9 topics, xmllint counted $count"; exit 1; }
printf '%s\n' "$xml" | xmllint --xpath 'string(/topics/topic[starts-with(., "x")])' - | grep -qx 'x<y'
printf '%s\n' "$xml" | xmllint --xpath 'string(/topics/topic[starts-with(., "b")])' - | grep -qx 'b&c'
printf '%s\n' "$xml" | xmllint --xpath 'string(/topics/topic[starts-with(., "]")])' - | grep -qx ']]>'
echo "xmllint read $count topics"
