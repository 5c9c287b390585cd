#!/usr/bin/env bash
# Opens the LV2 editor in jalv's GTK host, on a private JACK server with the dummy driver, and
# checks that it appears embedded at its size and keeps running on the host's idle calls.
#   lv2_editor_in_jalv.sh LV2_FOLDER URI
set -u
lv2="$1"
uri="$2"
work="$(mktemp -d)"
server="wimbfx-ui-$$"
jack_pid="" jalv_pid=""

finish() {
    [ -n "$jalv_pid" ] && kill "$jalv_pid" 2>/dev/null && wait "$jalv_pid" 2>/dev/null
    [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

fail() {
    echo "$1"
    echo "--- jalv:"
    cat "$work/jalv.log"
    exit 1
}

# The server gets SIGTERM, and leaves JACK's registry, also if this script is killed.
start_server() {
    setpriv --pdeathsig TERM jackd -n "$server" -d dummy -r 48000 -p 256 >"$work/jack.log" 2>&1 &
    jack_pid=$!
    jack_wait -s "$server" -w -t 10 >/dev/null 2>&1
}
if ! start_server; then
    grep -q "Too many servers" "$work/jack.log" && "$(dirname "$0")/reclaim_jack_servers.sh" && start_server ||
        fail "the JACK server did not start: $(cat "$work/jack.log")"
fi

HOME="$work" JACK_DEFAULT_SERVER="$server" LV2_PATH="$lv2:/usr/lib/lv2" \
    jalv.gtk3 -n "$server" "$uri" >"$work/jalv.log" 2>&1 &
jalv_pid=$!

window=""
for _ in $(seq 1 150); do
    window="$(xdotool search --name '^WIMB FX$' 2>/dev/null | head -1)"
    [ -n "$window" ] && break
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited before the editor appeared"
    sleep 0.2
done
[ -n "$window" ] || fail "no editor window after 30 s"

geometry="$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')"
[ "$geometry" = "944x448" ] || fail "the editor is $geometry, not 944x448"

# A click and two seconds of the host's idle calls: the editor must still be there.
xdotool mousemove --window "$window" 27 26 click 1
sleep 2
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited while the editor was open"
xdotool search --name '^WIMB FX$' >/dev/null 2>&1 || fail "the editor window went away"
echo "the editor opened in jalv at 944x448"
