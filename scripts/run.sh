#!/usr/bin/env bash
# Runs the client of the demo installation the way a player starts it: through the launcher.
set -euo pipefail
build="${1:-build}"
demo="$(cd "$build/demo" && pwd)"
export CALDREVO_REGISTRY="$demo/registry.ini"
cd "$demo"
exec ./tqn/QLM
