# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the benchmarks from the repository's top folder: builds the programs they run and
# makes sure of the tools they compare against. $build is the build folder (BUILD, else the
# release preset's).
build=${BUILD:-build/release}

# Builds the release preset's targets for the programs given as paths under $build
# ("cli/clipvane-cli") unless every one is there already.
build_programs() { # paths...
    local path missing=0 targets=()
    for path in "$@"; do
        [ -x "$build/$path" ] || missing=1
        targets+=("$(basename "$path")")
    done
    if [ "$missing" = 1 ]; then
        cmake --preset release -B "$build" >/dev/null
        cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
    fi
}

# Installs the Debian packages when a tool is missing and this runs as root; otherwise names
# them and exits.
require_tools() { # "packages" tools...
    local packages=$1 tool
    shift
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null && [ ! -x "/usr/sbin/$tool" ]; then
            if [ "$(id -u)" = 0 ]; then
                # shellcheck disable=SC2086 # one word per package
                apt-get install -y -qq $packages >/dev/null
            else
                echo "missing $tool (Debian: apt-get install $packages)" >&2
                exit 1
            fi
        fi
    done
}
