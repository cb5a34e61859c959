#!/usr/bin/env bash
# Shows a screen of the demo installation through guiview (arguments as guiview's), with the demo's
# web server beside it on 127.0.0.1:43330 for the frames that fetch pages from it. A server that
# cannot start (the port is taken, as by `make run`'s) leaves the one already listening to serve.
set -uo pipefail
build="${1:-build}"
shift || true
demo="$(cd "$build/demo" && pwd)" || exit 1
tools="$(cd "$build/tools" && pwd)" || exit 1
export CALDREVO_REGISTRY="$demo/registry.ini"
cd "$demo" || exit 1

log="$(mktemp "$demo/webserver.view.XXXXXX.log")" || exit 1
"$tools/webserver/webserver" --port 43330 --root "$demo/Web" >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 100); do
  grep -q "listening on" "$log" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done

"$tools/guiview/guiview" "$@"
