#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Downloads the same files with Clipvane, curl and aria2 side by side on loopback and prints one
# table: wall time, throughput, user+sys CPU seconds per GiB, and the share of the physical limit
# (connections x per-connection rate) where the server limits each connection. Every result's
# SHA-256 is checked. Run from anywhere after building the release preset; BUILD names another
# build folder. Needs curl, aria2c and nginx (Debian: curl aria2 nginx-light; installed when
# missing and run as root).
#
#   bench/download.sh [rate|start|unlimited|small|resume|all]
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}

source bench/setup.sh
build_programs bench/clipvane-bench-download tests/clipvane-test-server
bench=$build/bench/clipvane-bench-download
server=$build/tests/clipvane-test-server
require_tools "curl aria2 nginx-light" curl aria2c nginx
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

source bench/loopback.sh
nginx_pid=
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    cleanup_loopback
}
trap cleanup EXIT
mkdir -p "$work/out"

MiB=1048576
GiB=1073741824

# Reproducible content that differs at every offset.
make_file() { # path bytes
    head -c "$2" <(openssl enc -aes-128-ctr -pass pass:clipvane -nosalt -pbkdf2 </dev/zero 2>/dev/null) >"$1"
}

body_bytes_sent() { # by the test server that stop_server ended
    sed -n 's/^body bytes sent: //p' "$work/server.log"
}

start_nginx() {
    local port
    port=$((20000 + RANDOM % 20000))
    mkdir -p "$work/nginx"
    cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
error_log $work/nginx/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server { listen 127.0.0.1:$port; root $work/www; }
}
EOF
    "$nginx_bin" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
    nginx_pid=$!
    base=http://127.0.0.1:$port
    for _ in $(seq 50); do curl -s -o /dev/null "$base/" && return; sleep 0.1; done
    echo "nginx did not start" >&2
    exit 1
}

stop_nginx() {
    kill "$nginx_pid"
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
}

printf '%-9s %-28s %9s %11s %10s %9s  %s\n' case tool "wall s" "MiB/s" "CPU s/GiB" "% limit" hash
row() { # case tool seconds bytes cpu-seconds limit-bytes-per-second hash-ok
    awk -v c="$1" -v t="$2" -v s="$3" -v b="$4" -v cpu="$5" -v lim="$6" -v ok="$7" 'BEGIN {
        mibs = b / 1048576 / s
        pct = lim > 0 ? sprintf("%.0f%%", 100 * b / s / lim) : "-"
        printf "%-9s %-28s %9.2f %11.1f %10.2f %9s  %s\n", c, t, s, mibs, cpu / (b / 1073741824), pct, ok
    }'
}

# Runs one command and prints its row. The command writes into $work/out.
measure() { # case tool bytes limit expected-hash files... -- command...
    local case=$1 tool=$2 bytes=$3 limit=$4 expected=$5
    shift 5
    local files=()
    while [ "$1" != "--" ]; do files+=("$1"); shift; done
    shift
    rm -rf "$work/out" && mkdir -p "$work/out"
    # Dirty pages of the previous run would otherwise be written back during this one.
    sync
    local TIMEFORMAT='%R %U %S'
    local times
    times=$({ time "$@" >/dev/null 2>"$work/tool.err"; } 2>&1) || {
        echo "$tool failed: $(tail -n3 "$work/tool.err")" >&2
    }
    times=$(tail -n1 <<<"$times")
    local got
    got=$(cd "$work/out" && { cat "${files[@]}" 2>/dev/null || true; } | sha256sum | cut -d' ' -f1)
    local ok=ok
    [ "$got" = "$expected" ] || ok=WRONG
    read -r wall user sys <<<"$times"
    row "$case" "$tool" "$wall" "$bytes" "$(awk -v u="$user" -v s="$sys" 'BEGIN{print u+s}')" "$limit" "$ok"
}

run_big() { # case file bytes per-connection-rate (0: none)
    local case=$1 file=$2 bytes=$3 rate=$4
    local url=$base/$file expected
    expected=$(sha256sum "$work/www/$file" | cut -d' ' -f1)
    local lim16=0 lim4=0 lim1=0
    if [ "$rate" -gt 0 ]; then lim16=$((16 * rate)); lim4=$((4 * rate)); lim1=$rate; fi
    # Warm the page cache, the server and the file system (a first large write after a large
    # delete is slow here), so that the first tool measured is not the one that pays for it.
    cat "$work/www/$file" >/dev/null
    if [ "$rate" -eq 0 ]; then curl -s -o "$work/out/warm-up" "$url"; fi
    measure "$case" "clipvane (16 connections)" "$bytes" "$lim16" "$expected" "$file" -- \
        "$bench" --connections 16 "$url" "$work/out/$file"
    measure "$case" "aria2c -x16 -s16 -k1M" "$bytes" "$lim16" "$expected" "$file" -- \
        aria2c -q -x16 -s16 -k1M --file-allocation=falloc -d "$work/out" -o "$file" "$url"
    measure "$case" "aria2c -x4 -s4" "$bytes" "$lim4" "$expected" "$file" -- \
        aria2c -q -x4 -s4 --file-allocation=falloc -d "$work/out" -o "$file" "$url"
    measure "$case" "curl (1 connection)" "$bytes" "$lim1" "$expected" "$file" -- \
        curl -s -o "$work/out/$file" "$url"
}

if [ "$what" = rate ] || [ "$what" = start ] || [ "$what" = all ] || [ "$what" = resume ]; then
    make_file "$work/www/big512.bin" $((512 * MiB))
fi

if [ "$what" = rate ] || [ "$what" = all ]; then
    start_server --rate $((20 * MiB))
    run_big "20MiB/s" big512.bin $((512 * MiB)) $((20 * MiB))
    stop_server
fi

# The same file with 50 ms before every answer: how soon all connections run shows in the wall
# time, as each connection's first answer takes a round trip.
if [ "$what" = start ] || [ "$what" = all ]; then
    start_server --rate $((20 * MiB)) --delay 50
    expected=$(sha256sum "$work/www/big512.bin" | cut -d' ' -f1)
    cat "$work/www/big512.bin" >/dev/null
    measure "50ms+rate" "clipvane (16 connections)" $((512 * MiB)) $((16 * 20 * MiB)) "$expected" \
        big512.bin -- "$bench" --connections 16 "$base/big512.bin" "$work/out/big512.bin"
    measure "50ms+rate" "aria2c -x16 -s16 -k1M" $((512 * MiB)) $((16 * 20 * MiB)) "$expected" \
        big512.bin -- aria2c -q -x16 -s16 -k1M --file-allocation=falloc -d "$work/out" \
        -o big512.bin "$base/big512.bin"
    stop_server
fi

if [ "$what" = unlimited ] || [ "$what" = all ]; then
    make_file "$work/www/big1g.bin" "$GiB"
    start_nginx
    run_big unlimited big1g.bin "$GiB" 0
    stop_nginx
    rm -f "$work/www/big1g.bin"
fi

if [ "$what" = small ] || [ "$what" = all ]; then
    mkdir -p "$work/www/small"
    make_file "$work/small.bin" $((400 * 2000000))
    : >"$work/small.list"
    for i in $(seq -w 1 200); do
        # 200 different files of 2 MB each.
        dd if="$work/small.bin" of="$work/www/small/clip$i.mp4" bs=2000000 skip=$((10#$i - 1)) count=1 status=none
    done
    rm -f "$work/small.bin"
    expected=$(cd "$work/www/small" && cat clip*.mp4 | sha256sum | cut -d' ' -f1)
    start_server --delay 50
    for i in $(seq -w 1 200); do echo "$base/small/clip$i.mp4" >>"$work/small.list"; done
    files=()
    for i in $(seq -w 1 200); do files+=("clip$i.mp4"); done
    bytes=$((200 * 2000000))
    measure "200x2MB" "clipvane (5 at a time)" $bytes 0 "$expected" "${files[@]}" -- \
        "$bench" --parallel 5 --list "$work/small.list" --dir "$work/out"
    measure "200x2MB" "aria2c -j5 -x4 -s4 -k1M" $bytes 0 "$expected" "${files[@]}" -- \
        aria2c -q -j5 -x4 -s4 -k1M --file-allocation=falloc -d "$work/out" -i "$work/small.list"
    measure "200x2MB" "curl (5 at a time)" $bytes 0 "$expected" "${files[@]}" -- \
        bash -c "cd '$work/out' && curl -s -Z --parallel-max 5 --remote-name-all \$(cat '$work/small.list')"
    stop_server
fi

if [ "$what" = resume ] || [ "$what" = all ]; then
    start_server --rate $((20 * MiB))
    expected=$(sha256sum "$work/www/big512.bin" | cut -d' ' -f1)
    measure "resume" "clipvane (stop at 50%)" $((512 * MiB)) 0 "$expected" big512.bin -- \
        "$bench" --connections 16 --interrupt-at 0.5 "$base/big512.bin" "$work/out/big512.bin"
    stop_server
    sent=$(body_bytes_sent)
    awk -v s="$sent" -v b=$((512 * MiB)) 'BEGIN {
        printf "resume: both runs fetched %.1f MiB for a %.0f MiB file (%.2f%% more)\n",
            s / 1048576, b / 1048576, 100 * (s - b) / b }'
fi
