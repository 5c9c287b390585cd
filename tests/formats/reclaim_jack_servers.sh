#!/usr/bin/env bash
# JACK registers every server in a table of eight in shared memory, and frees the entry of a
# server that died without shutting down only when a server of the same name starts again. Test
# servers killed with their test would fill it for good, and then no server starts. This starts
# and stops, under its own name, each of our test servers still registered that no longer
# answers, so JACK frees their entries. Servers that answer, and anyone else's, are left alone.
set -u
registry=/dev/shm/jack-shm-registry
[ -r "$registry" ] || exit 0
names="$(grep -aoE "jack-$(id -u):wimbfx-[A-Za-z0-9_-]+" "$registry" | sed 's/^[^:]*://' | sort -u)"
for name in $names; do
    [ "$(jack_wait -s "$name" -c 2>/dev/null)" = "not running" ] || continue
    jackd -n "$name" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
    pid=$!
    jack_wait -s "$name" -w -t 5 >/dev/null 2>&1
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "freed the JACK registry entry of $name"
done
exit 0
