#!/usr/bin/env bash
# Zooms the standalone app's window with Ctrl + and Ctrl - typed into it, and checks that the app
# started again in the same home opens at the zoom last chosen.
set -u
app="$1"
home="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }; rm -rf "$home"' EXIT

fail() { echo "$*"; [ -f "$home/app.log" ] && cat "$home/app.log"; exit 1; }

start() { # starts the app and sets win to its window
    HOME="$home" "$app" >"$home/app.log" 2>&1 &
    pid=$!
    win=""
    for _ in $(seq 1 100); do
        win="$(xdotool search --all --pid "$pid" --name '^WIMB FX$' 2>/dev/null | head -1)"
        [ -n "$win" ] && settled && return 0
        kill -0 "$pid" 2>/dev/null || fail "the app exited early"
        sleep 0.2
    done
    fail "no WIMB FX window of the editor's size after 20 s (window: ${win:-none}, width: $( [ -n "$win" ] && width))"
}

stop() {
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
}

width() { xdotool getwindowgeometry --shell "$win" 2>/dev/null | sed -n 's/^WIDTH=//p'; }

# The framework maps the window small and only then sizes it to the editor, so a width read
# straight after the window appears can be that first one. Settled: at least the editor's 944
# pixels, and the same on two reads in a row.
settled() {
    local a b
    a="$(width)"
    [ -n "$a" ] && [ "$a" -ge 944 ] || return 1
    sleep 0.2
    b="$(width)"
    [ "$a" = "$b" ]
}

# Waits until the window is the given width wider than `base`.
expect_width() {
    local want=$(($1)) got=""
    for _ in $(seq 1 25); do
        got="$(width)"
        [ "$got" = "$want" ] && return 0
        sleep 0.2
    done
    fail "$2: window width $got, expected $want"
}

start
base="$(width)" # 944 plus the window's frame
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + 470)) $((Y + 40)) click 1
xdotool key --window "$win" ctrl+plus
expect_width "base + 236" "after Ctrl +"
xdotool key --window "$win" ctrl+plus
expect_width "base + 826" "after a second Ctrl +"
xdotool key --window "$win" ctrl+minus
expect_width "base + 236" "after Ctrl -"
stop

start
expect_width "base + 236" "started again"
echo "zoomed and remembered"
