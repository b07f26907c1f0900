#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Saves a list of 10,000 tasks, loads it back in a fresh process, and checks they are equal.
# Run from the repository after building the release preset.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/release/bench/clipvane-bench-list-file
[ -x "$bench" ] || { cmake --preset release >/dev/null && cmake --build --preset release --target clipvane-bench-list-file >/dev/null; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" write "$work/Default.download" "${1:-10000}"
echo "file: $(du -h "$work/Default.download" | cut -f1)"
"$bench" read "$work/Default.download" "${1:-10000}"
