#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Downloads one HLS playlist of many tiny pieces (100,000 by default: a transport stream made by
# ffmpeg and cut at packet boundaries, two 188-byte packets a piece) from the test server on
# loopback with clipvane-cli and with ffmpeg side by side, and prints one table: wall time,
# user+sys CPU seconds, peak resident memory, the most piece files seen in Clipvane's cache
# folder at once (looked at every 0.2 s), and whether the output is right (Clipvane's must be
# the stream byte for byte, ffmpeg's a media file of the stream's length). Run from anywhere
# after building the release preset; BUILD names another build folder, PIECES another count.
# Needs ffmpeg (Debian: ffmpeg; installed when missing and run as root).
#
#   bench/many-pieces.sh
set -euo pipefail
cd "$(dirname "$0")/.."
pieces=${PIECES:-100000}

source bench/setup.sh
build_programs cli/clipvane-cli tests/clipvane-test-server
cli=$(realpath "$build/cli/clipvane-cli")
server=$(realpath "$build/tests/clipvane-test-server")
require_tools ffmpeg ffmpeg ffprobe

source bench/loopback.sh
mkdir -p "$work/www/many" "$work/out"

# About 1 Mbit/s, so that 376 bytes a piece gives the stream a few minutes.
piece_bytes=376
stream_bytes=$((pieces * piece_bytes))
seconds=$((stream_bytes * 8 / 1000000 + 30))
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=320x180:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 900k -maxrate 900k -bufsize 900k \
    -c:a aac -b:a 64k -f mpegts "$work/whole.ts"
truncate -s "$stream_bytes" "$work/whole.ts"
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/whole.ts")
(cd "$work/www/many" && split -b "$piece_bytes" -a 6 -d --additional-suffix=.ts "$work/whole.ts" p)
awk -v n="$pieces" -v d="$length" 'BEGIN {
    printf "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-PLAYLIST-TYPE:VOD\n"
    for (i = 0; i < n; i++) printf "#EXTINF:%.6f,\np%06d.ts\n", d / n, i
    printf "#EXT-X-ENDLIST\n" }' >"$work/www/many/index.m3u8"
cache=$XDG_CACHE_HOME/Quorrel/Clipvane/Temp

# Runs one command in an empty output folder; sets $wall, $cpu, $peak (MiB) and $most (piece
# files at once in the cache folder).
measure() { # command...
    rm -rf "$work/out" "$cache" && mkdir -p "$work/out" "$cache"
    sync
    local most_file=$work/most
    echo 0 >"$most_file"
    (
        most=0
        while :; do
            count=$(find "$cache" -type f ! -name '*.jpg' 2>/dev/null | wc -l)
            [ "$count" -gt "$most" ] && most=$count && echo "$most" >"$most_file"
            sleep 0.2
        done
    ) &
    local watcher=$!
    local w u s m
    read -r w u s m < <(cd "$work/out" && /usr/bin/time -f '%e %U %S %M' "$@" \
        2>&1 >/dev/null | tail -n1)
    kill "$watcher" && wait "$watcher" 2>/dev/null || true
    wall=$w
    cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')
    peak=$(awk -v k="$m" 'BEGIN { printf "%.0f", k / 1024 }')
    most=$(cat "$most_file")
}

row() { # tool check
    printf '%-36s %8.2f %7.2f %9s %12s  %s\n' "$1" "$wall" "$cpu" "$peak" "$most" "$2"
}

start_server
url=$base/many/index.m3u8
printf '%-36s %8s %7s %9s %12s  %s\n' tool "wall s" "CPU s" "peak MiB" "piece files" check
measure "$cli" --no-proxy --quiet -o "$work/out" "$url"
file=$(find "$work/out" -type f -name '*.ts' | head -n1)
check=wrong
[ -n "$file" ] && cmp -s "$file" "$work/whole.ts" && check="the stream byte for byte"
row "clipvane-cli ($pieces pieces)" "$check"
measure ffmpeg -nostdin -loglevel error -i "$url" -c copy out.ts
got=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/out/out.ts" 2>/dev/null || echo 0)
check=$(awk -v g="$got" -v l="$length" 'BEGIN { print (g > l - 1 && g < l + 1) ? "length ok" : "length " g }')
most=-
row "ffmpeg -i URL -c copy" "$check"
stop_server
