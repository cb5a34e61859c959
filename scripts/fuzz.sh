#!/bin/bash
# Runs every fuzz program of a fuzz build (make fuzz) for SECONDS each from its corpus, JOBS of them
# at a time. At the first program that fails (a crash, a sanitizer's report, a leak, an input that
# hangs) the others are stopped, and its report, the input saved and the command that repeats it
# are printed; the status is then 1.
#
# fuzz.sh BUILD SECONDS [JOBS]
set -u
build=$(cd "$1" && pwd)
seconds=$2
jobs=${3:-1}
list=$build/fuzz/targets.txt
logs=$build/fuzz/logs
crashes=$build/fuzz/crashes
mkdir -p "$logs" "$crashes"

# As make sanitize: the client answers a failed allocation itself.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

declare -A running=()  # pid -> program name
declare -A program=()  # name -> path
failed=
passed=0

stop_others() {
  for pid in "${!running[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${!running[@]}"; do wait "$pid" 2>/dev/null; done
  running=()
}

report() {
  local name=$1 status=$2 log=$logs/$1.log
  echo "FAILED: $name (status $status); its output, $log, ends:"
  tail -n 40 "$log"
  local input
  input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
  if [ -n "$input" ]; then
    echo "The input is saved as $input; to repeat it:"
    echo "  ASAN_OPTIONS=$ASAN_OPTIONS UBSAN_OPTIONS=$UBSAN_OPTIONS ${program[$name]} $input"
  fi
}

# One finished program: its status read, a failure reported.
reap() {
  local pid status
  wait -n -p pid "${!running[@]}"
  status=$?
  local name=${running[$pid]}
  unset "running[$pid]"
  if [ "$status" -ne 0 ]; then
    failed=$name
    stop_others
    report "$name" "$status"
  else
    passed=$((passed + 1))
    echo "ok: $name ($(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log") runs)"
  fi
}

started=$(date +%s)
while read -r name path _seeds; do
  [ -n "$name" ] || continue
  program[$name]=$path
  while [ "${#running[@]}" -ge "$jobs" ] && [ -z "$failed" ]; do reap; done
  [ -z "$failed" ] || break
  mkdir -p "$build/corpus/$name"
  # An input may take a second or two under the sanitizers on a loaded machine; a minute is a hang.
  "$path" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$crashes/$name-" "$build/corpus/$name" >"$logs/$name.log" 2>&1 &
  running[$!]=$name
done <"$list"
while [ "${#running[@]}" -gt 0 ] && [ -z "$failed" ]; do reap; done

[ -z "$failed" ] || exit 1
if [ "$passed" -ne "${#program[@]}" ] || [ "$passed" -eq 0 ]; then
  echo "fuzz.sh: $passed of ${#program[@]} programs ran to their end" >&2
  exit 1
fi
echo "Every fuzz program ($passed) ran $seconds s, clean, in $(($(date +%s) - started)) s."
