#!/usr/bin/env bash
# Runs a second client of the demo beside the one `make run` started, as the demo account "rival":
# on the stand-in servers of that run, from an installation of its own (build/demo2) whose data,
# web pages and drivers are the demo's, linked, with settings, saved data, screenshots, a
# configuration and a runtime folder of its own. The script ends with the client's exit status.
set -uo pipefail
build="${1:-build}"
demo="$(cd "$build/demo" && pwd)" || exit 1
demo2="$(dirname "$demo")/demo2"

# `make run` holds the servers' lock for as long as its servers run.
exec 9>"$demo/.servers.lock"
if flock -n 9; then
  echo "run2.sh: start \`make run\` first: the stand-in servers are not running" >&2
  exit 1
fi
exec 9>&-

mkdir -p "$demo2/tqn" "$demo2/Screenshots" "$demo2/config" "$demo2/run" || exit 1
chmod 700 "$demo2/run"
for name in Data Web drivers caldrevo.bmp splash.bmp pub.key; do
  [ -e "$demo/$name" ] && ln -sfn "$demo/$name" "$demo2/$name"
done
# The programs are linked hard (copied where that cannot be): the client checks that it runs from
# the installation folder its settings name, which a symbolic link would hide.
place() { ln -f "$1" "$2" 2>/dev/null || cp -f "$1" "$2"; }
place "$demo/caldrevo" "$demo2/caldrevo" || exit 1
for f in "$demo"/tqn/*; do place "$f" "$demo2/tqn/$(basename "$f")" || exit 1; done
# Saved data start as the demo's, once; then they are this installation's own.
[ -d "$demo2/SaveData" ] || cp -a "$demo/SaveData" "$demo2/SaveData" || exit 1

sed -e "s|\"Path\"=\"$demo\"|\"Path\"=\"$demo2\"|" \
    -e "s|\"Desktop\"=\"$demo/Screenshots\"|\"Desktop\"=\"$demo2/Screenshots\"|" \
    -e 's|"LauncherUser"=.*|"LauncherUser"="rival"|' \
    -e 's|"LauncherPassword"=.*|"LauncherPassword"="rival"|' \
    -e "s|/build/demo becomes the install folder|/build/demo2 becomes the install folder|" \
    "$demo/registry.ini" >"$demo2/registry.ini" || exit 1
grep -q "\"Path\"=\"$demo2\"" "$demo2/registry.ini" || { echo "run2.sh: the demo settings name no install folder" >&2; exit 1; }

export CALDREVO_REGISTRY="$demo2/registry.ini" CALDREVO_RUNTIME_DIR="$demo2/run" CALDREVO_CONFIG_DIR="$demo2/config"
cd "$demo2" || exit 1
./tqn/QLM
rc=$?
echo "Caldrevo (rival) ended with exit code $rc; its log is $demo2/Quelm_Log.txt"
exit $rc
