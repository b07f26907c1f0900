#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Downloads and joins the same HLS stream (300 segments of one second, made by ffmpeg in a
# temporary folder) with Clipvane, ffmpeg and yt-dlp side by side, served on loopback by the test
# server, and prints one table: wall time, user+sys CPU seconds (the tool and its children),
# output size, the output's duration, and Clipvane's wall time over the faster peer's. The first
# round adds 50 ms before every answer, the second none. Every output must be a media file of
# about 300 s whose last second decodes. Run from anywhere after building the release preset;
# BUILD names another build folder, RUNS=N runs each tool N times and keeps the median. Needs
# ffmpeg and yt-dlp (Debian: ffmpeg yt-dlp; installed when missing and run as root).
#
#   bench/hls.sh [latency|none|all]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-1}
what=${1:-all}

source bench/setup.sh
build_programs bench/clipvane-bench-hls tests/clipvane-test-server
bench=$(realpath "$build/bench/clipvane-bench-hls")
server=$(realpath "$build/tests/clipvane-test-server")
require_tools "ffmpeg yt-dlp" ffmpeg ffprobe yt-dlp

source bench/loopback.sh
mkdir -p "$work/www/stream" "$work/out"

# Keyframes every second, so that every segment is one second long; the noise keeps the bitrate
# near that of a real clip (about 1.6 Mbit/s with the sound).
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=640x360:rate=25:duration=300" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=300" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 1500k -maxrate 1500k -bufsize 1500k \
    -g 25 -keyint_min 25 -sc_threshold 0 -c:a aac -b:a 96k \
    -f hls -hls_time 1 -hls_list_size 0 -hls_playlist_type vod \
    -hls_segment_filename "$work/www/stream/seg%03d.ts" "$work/www/stream/index.m3u8"
segments=$(grep -c '^seg' "$work/www/stream/index.m3u8")
[ "$segments" = 300 ] || { echo "ffmpeg made $segments segments, not 300" >&2; exit 1; }



# The file's duration and "ok" when it is a media file of 300 s (within half a second) whose last
# second decodes, else what is wrong.
check_media() { # file
    local duration
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null) || {
        echo "- unreadable"
        return
    }
    if ! awk -v d="$duration" 'BEGIN { exit !(d > 299.5 && d < 300.5) }'; then
        echo "$duration wrong-duration"
    elif ! ffmpeg -nostdin -v error -sseof -1 -i "$1" -f null - 2>/dev/null; then
        echo "$duration undecodable"
    else
        echo "$duration ok"
    fi
}

# Runs one command RUNS times in an empty output folder and keeps the run of median wall time:
# sets $wall, $cpu, $size, $duration and $check, and keeps that run's error output in
# $work/median.err.
measure() { # tool command...
    local tool=$1
    shift
    local results=()
    for _ in $(seq "$runs"); do
        rm -rf "$work/out" && mkdir -p "$work/out"
        # Dirty pages of the previous run would otherwise be written back during this one.
        sync
        local TIMEFORMAT='%R %U %S'
        local times
        times=$({ time (cd "$work/out" && "$@" >/dev/null 2>"$work/tool.err"); } 2>&1) || {
            echo "$tool failed: $(tail -n3 "$work/tool.err")" >&2
        }
        local w u s
        read -r w u s <<<"$(tail -n1 <<<"$times")"
        # The tool's output: the largest file it left.
        local file
        file=$(find "$work/out" -type f -printf '%s %p\n' | sort -n | tail -n1 | cut -d' ' -f2-)
        local bytes=0 media="- missing"
        if [ -n "$file" ]; then
            bytes=$(stat -c %s "$file")
            media=$(check_media "$file")
        fi
        cp "$work/tool.err" "$work/run-${#results[@]}.err"
        results+=("$w $(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }') $bytes $media ${#results[@]}")
    done
    local run
    read -r wall cpu size duration check run <<<"$(printf '%s\n' "${results[@]}" | sort -n |
        sed -n "$(((runs + 1) / 2))p")"
    cp "$work/run-$run.err" "$work/median.err"
}

row() { # latency tool ratio
    awk -v l="$1" -v t="$2" -v r="$3" -v w="$wall" -v c="$cpu" -v b="$size" -v d="$duration" \
        -v k="$check" 'BEGIN {
        printf "%-8s %-33s %7.2f %6.2f %9.1f %9s  %-5s %s\n", l, t, w, c, b / 1048576,
            d == "-" ? d : sprintf("%.2f", d), k, r }'
}

round() { # latency-label server-arguments...
    local label=$1
    shift
    start_server "$@"
    local url=$base/stream/index.m3u8
    cat "$work/www/stream/"* >/dev/null
    measure clipvane "$bench" "$url" "$work/out"
    local clipvane_wall=$wall clipvane_row
    clipvane_row=$(row "$label" "clipvane (task, 16 connections)" RATIO)
    steps+=("$label: $(sed -n 's/^steps: //p' "$work/median.err")")
    measure ffmpeg ffmpeg -nostdin -loglevel error -i "$url" -c copy out.mp4
    local peer=$wall peer_name=ffmpeg
    local ffmpeg_row
    ffmpeg_row=$(row "$label" "ffmpeg -i URL -c copy out.mp4" "")
    measure yt-dlp yt-dlp -q --no-progress --no-cache-dir --concurrent-fragments 4 \
        -o "yt-dlp.%(ext)s" "$url"
    local ytdlp_row
    ytdlp_row=$(row "$label" "yt-dlp --concurrent-fragments 4" "")
    if awk -v y="$wall" -v p="$peer" 'BEGIN { exit !(y < p) }'; then
        peer=$wall
        peer_name=yt-dlp
    fi
    stop_server
    local ratio
    ratio=$(awk -v c="$clipvane_wall" -v p="$peer" -v n="$peer_name" \
        'BEGIN { printf "%.2fx %s", c / p, n }')
    rows+=("${clipvane_row/RATIO/$ratio}" "$ffmpeg_row" "$ytdlp_row")
}

rows=()
steps=()
if [ "$what" = latency ] || [ "$what" = all ]; then
    round "50 ms" --delay 50
fi
if [ "$what" = none ] || [ "$what" = all ]; then
    round none
fi
printf '%-8s %-33s %7s %6s %9s %9s  %-5s %s\n' latency tool "wall s" "CPU s" "size MiB" \
    "length s" check "clipvane / faster peer"
printf '%s\n' "${rows[@]}"
echo "clipvane's steps:"
printf '  %s\n' "${steps[@]}"
