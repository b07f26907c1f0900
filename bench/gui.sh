#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window program with 10,000 tasks in its list and 5 downloading, under Xvfb: start-up to a
# shown window, the user-interface thread's CPU share while downloads run, and the frame times
# of a scripted scroll through the list. Run from anywhere; BUILD names another build folder.
#
#   bench/gui.sh [TASKS] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/release}
tasks=${1:-10000}
seconds=${2:-20}

cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j2 --target clipvane-bench-gui clipvane-bench-list-file >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/clipvane-bench-list-file" write "$work/list.download" "$tasks" >/dev/null
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
    "$build/tests/clipvane-bench-gui" "$work/list.download" "$seconds"
