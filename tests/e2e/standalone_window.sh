#!/usr/bin/env bash
# Starts the standalone app on the current display and waits for its "WIMB FX" window.
set -u
app="$1"
home="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$home"' EXIT

HOME="$home" "$app" >"$home/app.log" 2>&1 &
pid=$!

for _ in $(seq 1 100); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"WIMB FX"'; then
        echo "window appeared"
        exit 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the app exited early:"; cat "$home/app.log"
        exit 1
    fi
    sleep 0.2
done
echo "no WIMB FX window after 20 s"; cat "$home/app.log"
exit 1
