#!/usr/bin/env bash
# Runs the client of the demo installation the way a player starts it: through the launcher.
set -euo pipefail
build="${1:-build}"
demo="$(cd "$build/demo" && pwd)"
export CALDREVO_REGISTRY="$demo/registry.ini"
cd "$demo"
# The stand-in database server, on loopback, for as long as the client runs.
"$(cd "$(dirname "$demo")" && pwd)/tools/dbserver/dbserver" --address 127.0.0.1 --port 43300 \
  --db "$demo/dbserver.sqlite" >"$demo/dbserver.log" 2>&1 &
dbserver=$!
# The stand-in login server (login 43310, mail 43311, personas 43312, AAI tickets 43313), with the
# demo's key pair and store.
"$(cd "$(dirname "$demo")" && pwd)/tools/loginserver/loginserver" --address 127.0.0.1 --port 43310 \
  --db "$demo/netplay.sqlite" --key "$demo/loginserver.key" >"$demo/loginserver.log" 2>&1 &
loginserver=$!
trap 'kill "$dbserver" "$loginserver" 2>/dev/null; wait "$dbserver" "$loginserver" 2>/dev/null || true' EXIT
set +e
./tqn/QLM
rc=$?
set -e
echo "Caldrevo ended with exit code $rc; its log is $demo/Quelm_Log.txt"
exit $rc
