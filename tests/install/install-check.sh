#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that building the two programs alone (as scripts/run does) makes every file the install
# copies. Installs the build with `cmake --install` into a throw-away prefix and checks what the
# desktop, man and the shells find there. Then starts the installed window program and the
# build's own, and checks that only the build's writes desktop files into the home folder, and
# that the installed one removes what an earlier build wrote there.
#   install-check.sh BUILD-DIR APP-ID ZSH-COMPLETION-DIR
set -uo pipefail
build=$(cd "$1" && pwd)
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

# Every file an install rule takes from the build folder that a build step makes must be among
# what building `clipvane` and `clipvane-cli` makes (Ninja knows both; other generators skip).
check_made_by_programs() {
    if [ ! -f "$build/build.ninja" ]; then
        echo "not a Ninja build: what the programs' targets make is not checked"
        return
    fi
    local made installed file relative
    made=$(ninja -C "$build" -t graph clipvane clipvane-cli | sed -n 's/.*\[label="\(.*\)"\]$/\1/p')
    [ -n "$made" ] || fail "ninja cannot draw the programs' build graph"
    installed=$(find "$build" -name cmake_install.cmake -exec \
        awk '/file\(INSTALL/ { rule = 1 } rule { print } rule && /\)$/ { rule = 0 }' {} + |
        grep -oE "\"$build/[^\"]+\"" | tr -d '"' | sort -u |
        while read -r file; do if [ -d "$file" ]; then find "$file" -type f; else echo "$file"; fi; done)
    [ -n "$installed" ] || fail "no install rule copies a file from the build folder"
    while read -r file; do
        relative=${file#"$build"/}
        ninja -C "$build" -t query "$relative" 2>/dev/null | grep -q '^  input:' || continue
        grep -qxF -e "$relative" -e "$file" <<<"$made" ||
            fail "the install copies $relative, which building the programs does not make"
    done <<<"$installed"
}
check_made_by_programs
# "Terms Of Use" of a build's own window program opens the copy beside it.
[ -s "$build/Terms-Of-Use.txt" ] || fail "the build folder has no Terms-Of-Use.txt beside clipvane"

prefix=$work/root/usr/local
cmake --install "$build" --prefix "$prefix" >"$work/install.txt" ||
    fail "cmake --install failed: $(cat "$work/install.txt")"
check_installed_tree "$prefix" "$zsh_dir"
"$prefix/bin/clipvane-cli" --version | grep "^clipvane-cli [0-9]" >/dev/null ||
    fail "the installed clipvane-cli does not run"

# Runs the window program with its own home (and data folder, by default HOME/data) until it
# made its list file, then ends it.
run_window() {
    local program=$1 home=$2 data=${3:-$2/data}
    local list=$data/Quorrel/Clipvane/Default.download
    mkdir -p "$home/config/Quorrel" "$home/tmp"
    printf '[Settings]\nDropBox=0\nTrayIcon=0\nConnectionType=1\n' >"$home/config/Quorrel/Clipvane.conf"
    rm -f "$list"
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$data XDG_CACHE_HOME=$home/cache \
        TMPDIR=$home/tmp QT_QPA_PLATFORM=offscreen CLIPVANE_UPDATE_URL= \
        ASAN_OPTIONS=detect_leaks=0 "$program" >"$home/output.txt" 2>&1 &
    local pid=$! waited
    for waited in $(seq 600); do
        [ -e "$list" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    [ -e "$list" ] || fail "$program did not start: $(cat "$home/output.txt")"
}

# What a build of an earlier version wrote under its application ID: both programs remove it, as
# it would stay in the menu beside the current entry.
former_id=example.clipvane.Clipvane
development_entry='[Desktop Entry]\nType=Application\nName=Clipvane\nExec="/old/build/clipvane" %%F\nX-Clipvane-Development=true\n'
write_former_copies() {
    local data=$1/data
    mkdir -p "$data/applications" "$data/mime/packages"
    printf "$development_entry" >"$data/applications/$former_id.desktop"
    printf '<?xml version="1.0"?>\n<!-- X-Clipvane-Development -->\n<mime-info/>\n' \
        >"$data/mime/packages/$former_id.xml"
}
check_former_copies_gone() {
    local file
    for file in "applications/$former_id.desktop" "mime/packages/$former_id.xml"; do
        [ ! -e "$1/data/$file" ] || fail "$2 kept $file, which an earlier build wrote"
    done
}

installed_home=$work/installed-home
write_former_copies "$installed_home"
printf "$development_entry" >"$installed_home/data/applications/$APP_ID.desktop"
run_window "$prefix/bin/clipvane" "$installed_home"
[ ! -e "$installed_home/data/applications/$APP_ID.desktop" ] ||
    fail "the installed program kept a build's desktop entry that hides the package's"
[ ! -e "$installed_home/data/mime/packages/$APP_ID.xml" ] ||
    fail "the installed program wrote MIME files into the home"
check_former_copies_gone "$installed_home" "the installed program"

build_home=$work/build-home
write_former_copies "$build_home"
run_window "$build/clipvane" "$build_home"
check_former_copies_gone "$build_home" "the build's program"
entry=$build_home/data/applications/$APP_ID.desktop
grep -qxF "Exec=\"$(realpath "$build/clipvane")\" %F" "$entry" ||
    fail "the build's program did not register itself: $(cat "$entry" 2>&1)"
desktop-file-validate "$entry" || fail "the build's desktop entry is not valid"
grep -q '\*\.download' "$build_home/data/mime/packages/$APP_ID.xml" ||
    fail "the build's program did not register the list files' type"

# Installed into the home folder (--prefix ~/.local, no sudo), the package's entry and MIME type
# are where a build writes its copies: neither program replaces or removes them.
own_home=$work/own-home
cmake --install "$build" --prefix "$own_home/.local" >"$work/own-install.txt" ||
    fail "cmake --install into the home failed: $(cat "$work/own-install.txt")"
for program in "$build/clipvane" "$own_home/.local/bin/clipvane"; do
    run_window "$program" "$own_home" "$own_home/.local/share"
    grep -qx "Exec=clipvane %F" "$own_home/.local/share/applications/$APP_ID.desktop" ||
        fail "$program replaced or removed the entry installed into the home"
    grep -q '\*\.download' "$own_home/.local/share/mime/packages/$APP_ID.xml" &&
        ! grep -q X-Clipvane-Development "$own_home/.local/share/mime/packages/$APP_ID.xml" ||
        fail "$program replaced or removed the MIME type installed into the home"
done
echo "install check passed"
