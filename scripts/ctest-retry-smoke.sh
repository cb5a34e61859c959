#!/usr/bin/env bash
# Called in a build folder after a ctest run failed. When every failed entry is a smoke test (a
# whole client under a private X server, driven by xdotool) and no sanitizer reported anything,
# those entries run once more: on a machine loaded by the whole suite a sanitizer client can
# outlast a smoke test's waits. The first run's failures are printed either way; any other failure,
# or a smoke test failing twice, fails the run. Status 8 on failure, as the Makefile's test targets.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
jobs="${1:-$(nproc)}"
failed=Testing/Temporary/LastTestsFailed.log
log=Testing/Temporary/LastTest.log
"$here/ctest-summary.py" "$log"
if [ ! -s "$failed" ] || grep -v ':test_frontend_smoke:' "$failed" | grep -q . ||
   grep -qE 'ERROR: (Address|Leak|Thread)Sanitizer|runtime error:' "$log"; then
  exit 8
fi
echo "==== only smoke tests failed, with no sanitizer report: they run once more"
cp "$log" Testing/Temporary/FirstTry.log
ctest --rerun-failed --output-on-failure -j "$jobs" --timeout 900 && exit 0
"$here/ctest-summary.py" "$log"
exit 8
