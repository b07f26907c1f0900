# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmarks that serve files from the test server on loopback: a temporary
# folder ($work, with www/ for the served files) removed at exit together with the server, a
# home folder inside it so that no tool touches the real one, no proxies, and start_server /
# stop_server. Expects $server, the test server program.
work=$(mktemp -d)
server_pid=
cleanup_loopback() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup_loopback EXIT
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$work/www" "$HOME"

start_server() { # extra arguments for the test server; sets $base
    rm -f "$work/server.url"
    "$server" "$@" "$work/www" >"$work/server.url" 2>"$work/server.log" &
    server_pid=$!
    while [ ! -s "$work/server.url" ]; do sleep 0.05; done
    kill -0 "$server_pid" || { echo "the test server did not start" >&2; exit 1; }
    base=$(head -n1 "$work/server.url")
}

stop_server() {
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}
