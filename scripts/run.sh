#!/usr/bin/env bash
# Runs the client of the demo installation the way a player starts it: through the launcher.
set -euo pipefail
build="${1:-build}"
demo="$(cd "$build/demo" && pwd)"
export CALDREVO_REGISTRY="$demo/registry.ini"
cd "$demo"
set +e
./tqn/QLM
rc=$?
set -e
echo "Caldrevo ended with exit code $rc; its log is $demo/Quelm_Log.txt"
exit $rc
