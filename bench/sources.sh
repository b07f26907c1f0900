#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Downloads the same two streams with separate video and audio, made by ffmpeg in a temporary
# folder and served on loopback by the test server, with clipvane-cli and yt-dlp side by side:
# a DASH manifest (two-second pieces, a SegmentTimeline) and an HLS master playlist whose
# variant takes its sound from an audio rendition (EXT-X-MEDIA). Prints one table: wall time,
# user+sys CPU seconds (the tool and its children), the output's video and audio tracks and its
# duration, and clipvane's wall time over the faster yt-dlp run's (plain, or four fragments at
# once). The first round adds 50 ms before every answer, the second none. Run from anywhere;
# BUILD names another build folder, SECONDS_LONG the streams' length (120). Needs ffmpeg and
# yt-dlp (Debian: ffmpeg yt-dlp).
#
#   bench/sources.sh
set -euo pipefail
cd "$(dirname "$0")/.."
length=${SECONDS_LONG:-120}

source bench/setup.sh
build_programs cli/clipvane-cli tests/clipvane-test-server
cli=$(realpath "$build/cli/clipvane-cli")
server=$(realpath "$build/tests/clipvane-test-server")
require_tools "ffmpeg yt-dlp" ffmpeg ffprobe yt-dlp

source bench/loopback.sh
mkdir -p "$work/www/dash" "$work/www/hls"

sources=(-f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$length"
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$length")
video=(-c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 2500k -maxrate 2500k -bufsize 2500k
    -g 50 -keyint_min 50 -sc_threshold 0)
ffmpeg -nostdin -loglevel error -y "${sources[@]}" -map 0:v -map 1:a "${video[@]}" -c:a aac -b:a 128k \
    -f dash -seg_duration 2 -use_template 1 -use_timeline 1 -adaptation_sets "id=0,streams=v id=1,streams=a" \
    "$work/www/dash/manifest.mpd"
ffmpeg -nostdin -loglevel error -y "${sources[@]}" -map 0:v -map 1:a "${video[@]}" -c:a aac -b:a 128k \
    -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod \
    -var_stream_map "v:0,agroup:sound a:0,agroup:sound,default:yes" -master_pl_name master.m3u8 \
    -hls_segment_filename "$work/www/hls/stream_%v_%03d.ts" "$work/www/hls/stream_%v.m3u8"



# Sets $wall, $cpu, $tracks ("1 video, 1 audio") and $duration for one run of the command.
measure() { # command...
    rm -rf "$work/out" && mkdir -p "$work/out"
    sync
    local TIMEFORMAT='%R %U %S' times w u s
    times=$({ time (cd "$work/out" && "$@" >/dev/null 2>"$work/tool.err"); } 2>&1) ||
        echo "$1 failed: $(tail -n3 "$work/tool.err")" >&2
    read -r w u s <<<"$(tail -n1 <<<"$times")"
    wall=$w
    cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')
    local file
    file=$(find "$work/out" -type f -printf '%s %p\n' | sort -n | tail -n1 | cut -d' ' -f2-)
    tracks="no file"
    duration=-
    if [ -n "$file" ]; then
        # Counted from the streams list alone: for MPEG-TS ffprobe's flat output repeats each
        # stream under its program.
        tracks=$(ffprobe -v error -show_entries stream=codec_type -of json "$file" | python3 -c '
import json, sys
kinds = [s.get("codec_type") for s in json.load(sys.stdin).get("streams", [])]
print(kinds.count("video"), "video,", kinds.count("audio"), "audio")' || echo unreadable)
        duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file" || echo -)
    fi
}

rows=()
row() { # latency stream tool ratio
    rows+=("$(printf '%-7s %-5s %-24s %7.2f %6.2f  %-17s %8s  %s' "$1" "$2" "$3" "$wall" "$cpu" \
        "$tracks" "$duration" "$4")")
}

round() { # label server-arguments...
    local label=$1
    shift
    start_server "$@"
    local stream url
    for stream in dash hls; do
        url=$base/dash/manifest.mpd
        [ "$stream" = hls ] && url=$base/hls/master.m3u8
        measure "$cli" --quiet -o "$work/out" "$url"
        local clipvane_wall=$wall clipvane_row
        row "$label" "$stream" "clipvane-cli" ""
        clipvane_row=${rows[-1]}
        unset 'rows[-1]'
        measure yt-dlp -q --no-progress --no-cache-dir -o "yt-dlp.%(ext)s" "$url"
        local fastest=$wall ratio
        row "$label" "$stream" "yt-dlp" ""
        local ytdlp_row=${rows[-1]}
        unset 'rows[-1]'
        measure yt-dlp -q --no-progress --no-cache-dir --concurrent-fragments 4 -o "yt-dlp.%(ext)s" "$url"
        fastest=$(awk -v a="$fastest" -v b="$wall" 'BEGIN { print (a < b ? a : b) }')
        ratio=$(awk -v c="$clipvane_wall" -v y="$fastest" 'BEGIN { printf "%.2fx", c / y }')
        rows+=("$clipvane_row$ratio" "$ytdlp_row")
        row "$label" "$stream" "yt-dlp -N 4" ""
    done
    stop_server
}

round "50 ms" --delay 50
round none
printf '%-7s %-5s %-24s %7s %6s  %-17s %8s  %s\n' latency input tool "wall s" "CPU s" tracks \
    "length s" "clipvane / faster yt-dlp"
printf '%s\n' "${rows[@]}"
