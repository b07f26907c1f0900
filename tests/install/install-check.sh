#!/usr/bin/env bash
# Installs the build with `cmake --install` into a throw-away prefix and checks what the desktop,
# man and the shells find there. Then starts the installed window program and the build's own,
# and checks that only the build's writes desktop files into the home folder, and that the
# installed one removes what an earlier build wrote there.
#   install-check.sh BUILD-DIR APP-ID ZSH-COMPLETION-DIR
set -uo pipefail
build=$1
APP_ID=$2
zsh_dir=$3
mkdir -p "${TMPDIR:-/tmp}"
work=$(mktemp -d "${TMPDIR:-/tmp}/install-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
source "$(dirname "$0")/layout.sh"

prefix=$work/root/usr/local
cmake --install "$build" --prefix "$prefix" >"$work/install.txt" ||
    fail "cmake --install failed: $(cat "$work/install.txt")"
check_installed_tree "$prefix" "$zsh_dir"
"$prefix/bin/clipvane-cli" --version | grep "^clipvane-cli [0-9]" >/dev/null ||
    fail "the installed clipvane-cli does not run"

# Runs the window program with its own home until its list file exists, then ends it.
run_window() {
    local program=$1 home=$2
    mkdir -p "$home/config/Quorrel" "$home/tmp"
    printf '[Settings]\nDropBox=0\nTrayIcon=0\nConnectionType=1\n' >"$home/config/Quorrel/Clipvane.conf"
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
        TMPDIR=$home/tmp QT_QPA_PLATFORM=offscreen CLIPVANE_UPDATE_URL= \
        ASAN_OPTIONS=detect_leaks=0 "$program" >"$home/output.txt" 2>&1 &
    local pid=$! waited
    for waited in $(seq 600); do
        [ -e "$home/data/Quorrel/Clipvane/Default.download" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    [ -e "$home/data/Quorrel/Clipvane/Default.download" ] ||
        fail "$program did not start: $(cat "$home/output.txt")"
}

installed_home=$work/installed-home
mkdir -p "$installed_home/data/applications"
printf '[Desktop Entry]\nType=Application\nName=Clipvane\nExec="/old/build/clipvane" %%F\nX-Clipvane-Development=true\n' \
    >"$installed_home/data/applications/$APP_ID.desktop"
run_window "$prefix/bin/clipvane" "$installed_home"
[ ! -e "$installed_home/data/applications/$APP_ID.desktop" ] ||
    fail "the installed program kept a build's desktop entry that hides the package's"
[ ! -e "$installed_home/data/mime" ] || fail "the installed program wrote MIME files into the home"

build_home=$work/build-home
run_window "$build/clipvane" "$build_home"
entry=$build_home/data/applications/$APP_ID.desktop
grep -qxF "Exec=\"$(realpath "$build/clipvane")\" %F" "$entry" ||
    fail "the build's program did not register itself: $(cat "$entry" 2>&1)"
desktop-file-validate "$entry" || fail "the build's desktop entry is not valid"
grep -q '\*\.download' "$build_home/data/mime/packages/$APP_ID.xml" ||
    fail "the build's program did not register the list files' type"
echo "install check passed"
