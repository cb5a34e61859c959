#!/usr/bin/env bash
# appendmap.sh PROGRAM: appends the program's symbol map, through which its crash report names
# the functions of a stack trace: one line "kind name ADDRESS" per function (linker names, which
# hold no blanks; addresses in hexadecimal as linked, ascending), then the map's length and the
# magic 0x12345678, both 4 bytes little-endian. A program that already carries a map is left alone.
set -euo pipefail
program="$1"
if [ "$(tail -c 4 "$program" | od -An -tx1 | tr -d ' \n')" = "78563412" ]; then exit 0; fi
map="$(mktemp)"
trap 'rm -f "$map"' EXIT
# Functions only; of several names at one address the first (aliases add nothing). Addresses
# compare as text: awk would read one like 00000000000e4010 as the number 0.
nm -n --defined-only "$program" |
  awk '$2 ~ /^[TtWw]$/ && $3 !~ /\.localalias$/ && ($1 "") != last { print $2, $3, toupper($1); last = $1 }' >"$map"
length=$(wc -c <"$map")
byte() { printf "\\$(printf '%03o' $(( ($1 >> $2) & 255 )))"; }
{
  cat "$map"
  byte "$length" 0; byte "$length" 8; byte "$length" 16; byte "$length" 24
  printf '\170\126\064\022'
} >>"$program"
