#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The download manager under load, on loopback:
#   many   500 small downloads added at once (limit 5) with clipvane-cli against the sample
#          service: wall time, user+sys CPU seconds (per task), peak memory above the program's
#          own baseline (per task); every file is checked
#   idle   a manager with 10,000 tasks in its list and none running, for a minute: the CPU share
#          of its watch thread and of its own thread
# Run from anywhere after building the release preset (BUILD names another build folder).
#
#   bench/manager.sh [many|idle|all] [TASKS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/release}
what=${1:-all}
tasks=${2:-500}

targets="clipvane-cli clipvane-sample-service clipvane-bench-manager clipvane-bench-list-file"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j2 --target $targets >/dev/null
cli=$build/cli/clipvane-cli

work=$(mktemp -d)
service_pid=
cleanup() {
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"

if [ "$what" = many ] || [ "$what" = all ]; then
    size=65536
    "$build/tests/clipvane-sample-service" --videos "$tasks" --size "$size" >"$work/service.txt" &
    service_pid=$!
    for _ in $(seq 1 200); do
        [ "$(wc -l <"$work/service.txt")" -gt "$tasks" ] && break
        sleep 0.1
    done
    base=$(sed -n 1p "$work/service.txt")
    sed -n '2,$p' "$work/service.txt" >"$work/ids.txt"
    export CLIPVANE_SERVICE_BASE="$base"
    baseline=$(/usr/bin/time -f "%M" "$cli" --list 2>&1 >/dev/null | tail -1)
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" \
        "$cli" --no-proxy --quiet -j 5 -o "$work/out" -a "$work/ids.txt" >"$work/cli.txt"
    read -r wall user sys peak <"$work/time.txt"
    files=$(find "$work/out" -name '*.mp4' -size "${size}c" | wc -l)
    echo "500 downloads at once (limit 5), $size bytes each, clipvane-cli on loopback:"
    printf "  %-28s %s\n" "result" "$(tail -1 "$work/cli.txt")"
    printf "  %-28s %s of %s\n" "complete files" "$files" "$tasks"
    printf "  %-28s %s s\n" "wall time" "$wall"
    printf "  %-28s %.2f s (%.1f ms per task)\n" "user+sys CPU" "$(echo "$user + $sys" | bc)" \
        "$(echo "($user + $sys) * 1000 / $tasks" | bc -l)"
    printf "  %-28s %s MiB (baseline %s MiB, %.1f MiB above it, %.1f KiB per task)\n" \
        "peak memory" "$((peak / 1024))" "$((baseline / 1024))" \
        "$(echo "($peak - $baseline) / 1024" | bc -l)" "$(echo "($peak - $baseline) / $tasks" | bc -l)"
    kill "$service_pid"
    wait "$service_pid" 2>/dev/null || true
    service_pid=
    [ "$files" = "$tasks" ] || { echo "some downloads are missing" >&2; exit 1; }
fi

if [ "$what" = idle ] || [ "$what" = all ]; then
    "$build/bench/clipvane-bench-list-file" write "$work/idle.download" 10000 >/dev/null
    "$build/bench/clipvane-bench-manager" "$work/idle.download" 60
fi
