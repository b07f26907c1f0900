#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package that scripts/package made (its path in CLIPVANE_PACKAGE; scripts/test
# makes it before the tests): lintian finds no errors, its dependencies name what the programs
# need and it recommends an emoji font, and unpacked into a throw-away root it holds what the
# desktop, man and the shells look for, compressed without time stamps, with a command-line
# program that runs on this system's libraries.
#   package-check.sh APP-ID
set -uo pipefail
APP_ID=$1
if [ -z "${CLIPVANE_PACKAGE:-}" ]; then
    echo "CLIPVANE_PACKAGE is not set: no package to check (scripts/test makes one)"
    exit 77
fi
mkdir -p "${TMPDIR:-/tmp}"
work=$(mktemp -d "${TMPDIR:-/tmp}/package-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
source "$(dirname "$0")/layout.sh"
[ -s "$CLIPVANE_PACKAGE" ] || fail "$CLIPVANE_PACKAGE does not exist"

lintian --fail-on error "$CLIPVANE_PACKAGE" >"$work/lintian.txt" 2>&1 ||
    fail "lintian finds errors: $(cat "$work/lintian.txt")"
depends=$(dpkg-deb -f "$CLIPVANE_PACKAGE" Depends)
for needed in ffmpeg qt6-qpa-plugins libcurl4 libqt6widgets6 libpugixml1v5; do
    echo "$depends" | grep "\b$needed\b" >/dev/null || fail "Depends lacks $needed: $depends"
done
recommends=$(dpkg-deb -f "$CLIPVANE_PACKAGE" Recommends)
echo "$recommends" | grep "\bfonts-noto-color-emoji\b" >/dev/null ||
    fail "Recommends names no emoji font: $recommends"

dpkg -x "$CLIPVANE_PACKAGE" "$work/root" || fail "dpkg -x cannot unpack the package"
check_installed_tree "$work/root/usr" share/zsh/vendor-completions
for file in copyright changelog.Debian.gz; do
    [ -s "$work/root/usr/share/doc/clipvane/$file" ] || fail "the package has no $file"
done
# Compressed files carry no time stamp (gzip -n), so that two builds give the same bytes.
while read -r file; do
    [ "$(od -An -tu4 -j4 -N4 "$file" | tr -d ' ')" = 0 ] ||
        fail "${file#"$work/root"} carries a time stamp in its gzip header"
done < <(find "$work/root" -name '*.gz')
version=$("$work/root/usr/bin/clipvane-cli" --version) || fail "the packaged clipvane-cli does not run"
[ "$version" = "clipvane-cli $(dpkg-deb -f "$CLIPVANE_PACKAGE" Version | cut -d- -f1)" ] ||
    fail "the program's version '$version' is not the package's"
echo "package check passed"
