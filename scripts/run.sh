#!/usr/bin/env bash
# Runs the client of the demo installation the way a player starts it: through the launcher, with
# the stand-in servers beside it for as long as the client runs. The script ends with the client's
# exit status; a server that could not start, or that ended while the client ran, is reported on
# stderr with the end of its log.
#
# With CALDREVO_RACE=1 in the environment the client runs one demo race without its front end
# (the setting NoFrontEnd); NIGHT=1, WET=1 and TRACK=<track id> set the race's night, wet and track
# settings.
# Those settings go into a copy of the demo's settings for this run alone: the demo installation
# keeps its front end.
set -uo pipefail
build="${1:-build}"
demo="$(cd "$build/demo" && pwd)" || exit 1
tools="$(cd "$build/tools" && pwd)" || exit 1
sources="$(cd "$(dirname "$0")/.." && pwd)" || exit 1
export CALDREVO_REGISTRY="$demo/registry.ini"
cd "$demo" || exit 1

# One run owns the servers' logs; a run beside it gives its servers logs of their own, removed at
# its end. The lock's descriptor is not handed to what the script starts.
exec 9>"$demo/.servers.lock"
own_logs=""
flock -n 9 || own_logs=1

names=()
pids=()
logs=()
reported=()

# start NAME ARGS...: starts tools/NAME/NAME with ARGS, its output in NAME.log.
start() {
  local name=$1 log="$demo/$1.log"
  shift
  if [ -n "$own_logs" ]; then
    log="$(mktemp "$demo/$name.XXXXXX.log")" || return 1
  fi
  "$tools/$name/$name" "$@" >"$log" 2>&1 9>&- &
  names+=("$name")
  pids+=($!)
  logs+=("$log")
  reported+=("")
}

# report INDEX WHAT: says on stderr how the server ended, with the end of its log.
report() {
  local i=$1 status
  wait "${pids[$i]}" 2>/dev/null
  status=$?
  echo "run.sh: ${names[$i]} $2 (exit status $status); the end of its log (${logs[$i]}):" >&2
  tail -n 20 "${logs[$i]}" >&2
  reported[$i]=1
}

race_registry=""

finish() {
  local i
  # The settings store keeps a lock file beside the file.
  [ -z "$race_registry" ] || rm -f "$race_registry" "$race_registry.lock"
  for i in "${!pids[@]}"; do
    if kill -0 "${pids[$i]}" 2>/dev/null; then
      kill "${pids[$i]}" 2>/dev/null
      wait "${pids[$i]}" 2>/dev/null
    elif [ -z "${reported[$i]}" ]; then
      report "$i" "ended while the client ran"
    fi
    [ -z "$own_logs" ] || rm -f "${logs[$i]}"
  done
}
trap finish EXIT

# dword NAME VALUE: a settings line of the client's own key.
dword() { printf '"%s"=dword:%08x\n' "$1" "$2"; }

if [ "${CALDREVO_RACE:-0}" != 0 ]; then
  for v in NIGHT WET TRACK; do
    case "${!v:-0}" in
      '' | *[!0-9]*) echo "run.sh: $v must be a number, not '${!v}'" >&2; exit 2 ;;
    esac
  done
  race_registry="$(mktemp "$demo/race-registry.XXXXXX.ini")" || exit 1
  {
    dword NoFrontEnd 1
    dword DemoRaceNight "${NIGHT:-0}"
    dword DemoRaceWet "${WET:-0}"
    [ -z "${TRACK:-}" ] || dword DemoRaceTrack "$TRACK"
  } >"$race_registry.lines"
  # The lines go at the head of the client's key, whose other settings stay as they are.
  awk -v lines="$race_registry.lines" '
    { print }
    $0 == "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostrelli\\Caldrevo]" { while ((getline l < lines) > 0) print l }
  ' "$CALDREVO_REGISTRY" >"$race_registry"
  rm -f "$race_registry.lines"
  grep -q '^"NoFrontEnd"' "$race_registry" || { echo "run.sh: the demo settings have no client key" >&2; exit 1; }
  export CALDREVO_REGISTRY="$race_registry"
  echo "run.sh: a demo race without the front end (night ${NIGHT:-0}, wet ${WET:-0}${TRACK:+, track $TRACK})"
fi

# The stand-in database server, on loopback; the physics check compares with the shipped catalogue,
# and the cars' body check with the installation's car kit. Its part requests (purchases, installs,
# removals) go to dbserver.requests.log beside its own log. The clubs' members pages of the demo web
# are written from its store, at the start and after each change of a club's members.
start dbserver --address 127.0.0.1 --port 43300 --db "$demo/dbserver.sqlite" --catalog "$demo/Data/DB/Online.MDB" \
  --install "$demo" --accounts "$demo/netplay.sqlite" --log "$demo/dbserver.requests.log" --demo \
  --club-pages "$demo/Web/clubs" --club-pages-script "$sources/tools/mkweb/clubs.py"
# The stand-in login server (login 43310, mail 43311, personas 43312, AAI tickets 43313), with the
# demo's key pair and store.
start loginserver --address 127.0.0.1 --port 43310 --db "$demo/netplay.sqlite" --key "$demo/loginserver.key"
# The stand-in lobby server (43320, its room server 43321), on the login server's store, whose session
# keys it reads.
start lobbyserver --address 127.0.0.1 --port 43320 --db "$demo/netplay.sqlite" --heartbeat 60 --log "$demo/lobbyserver.log" \
  --chat-script "$demo/chatscript.txt"
# The demo's web server (43330): the pages of the demo web for the HTML frames.
start webserver --port 43330 --root "$demo/Web"

# The client starts once each server listens, or once it is known that one won't (a port is taken,
# a key is missing...): the client decides what it can do without it.
for i in "${!pids[@]}"; do
  for _ in $(seq 100); do
    grep -q "listening on" "${logs[$i]}" 2>/dev/null && break
    if ! kill -0 "${pids[$i]}" 2>/dev/null; then
      report "$i" "could not start"
      break
    fi
    sleep 0.1
  done
done

# The client runs while the script waits, so that a signal that ends the script (Ctrl+C, a kill
# from a test) ends the client too, through the launcher, before the servers go.
client=""
# The client takes the first signal as its window's close, which may ask first: after 5 s a
# second one, which the launcher makes a kill.
stop() {
  if [ -n "$client" ]; then
    kill -TERM "$client" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
    kill -TERM "$client" 2>/dev/null
    wait "$client" 2>/dev/null
  fi
  exit $((128 + $1))
}
trap 'stop 2' INT
trap 'stop 15' TERM
trap 'stop 1' HUP
./tqn/QLM 9>&- &
client=$!
wait "$client"
rc=$?
client=""
echo "Caldrevo ended with exit code $rc; its log is $demo/Quelm_Log.txt"
exit $rc
