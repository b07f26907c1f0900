# SPDX-License-Identifier: GPL-3.0-or-later
# Checks shared by the install and package tests: what an installed tree under PREFIX must hold
# for the desktop, man and the shells to find it, and that those tools accept it.
# Sourced; expects APP_ID and a fail() function.

check_installed_tree() {
    local prefix=$1 zsh_dir=$2
    local share=$prefix/share
    local file size
    for file in bin/clipvane bin/clipvane-cli; do
        [ -x "$prefix/$file" ] || fail "$file is not installed"
    done
    for file in "applications/$APP_ID.desktop" "metainfo/$APP_ID.metainfo.xml" \
        "mime/packages/$APP_ID.xml" man/man1/clipvane-cli.1.gz man/man1/clipvane.1.gz \
        bash-completion/completions/clipvane-cli fish/vendor_completions.d/clipvane-cli.fish \
        "icons/hicolor/scalable/apps/$APP_ID.svg" \
        icons/hicolor/scalable/mimetypes/application-x-clipvane-download.svg \
        clipvane/Terms-Of-Use.txt; do
        [ -s "$share/$file" ] || fail "share/$file is not installed"
    done
    [ -s "$prefix/$zsh_dir/_clipvane-cli" ] || fail "the zsh completion is not in $zsh_dir"
    for size in 16 24 32 48 64 128 256; do
        for file in "apps/$APP_ID.png" mimetypes/application-x-clipvane-download.png; do
            file "$share/icons/hicolor/${size}x${size}/$file" |
                grep "PNG image data, $size x $size" >/dev/null ||
                fail "icons/hicolor/${size}x${size}/$file is not a ${size}-pixel PNG"
        done
    done

    desktop-file-validate "$share/applications/$APP_ID.desktop" ||
        fail "desktop-file-validate rejects the desktop entry"
    grep -qx "Exec=clipvane %F" "$share/applications/$APP_ID.desktop" ||
        fail "the desktop entry does not start the installed program"
    appstreamcli validate --no-net "$share/metainfo/$APP_ID.metainfo.xml" >"$work/appstream.txt" ||
        fail "appstreamcli rejects the metainfo file: $(cat "$work/appstream.txt")"

    # The licence, GPL 3 or later, as Debian and software centres read it.
    grep -qx "License: GPL-3+" "$share/doc/clipvane/copyright" ||
        fail "the copyright file does not name GPL-3+"
    grep -q "<project_license>GPL-3.0-or-later</project_license>" \
        "$share/metainfo/$APP_ID.metainfo.xml" || fail "the metainfo names no GPL-3.0-or-later"

    # The MIME database the desktop builds from the package's type knows ".download" files.
    mkdir -p "$work/mime/packages"
    cp "$share/mime/packages/$APP_ID.xml" "$work/mime/packages/"
    update-mime-database "$work/mime" >"$work/mime.txt" 2>&1 ||
        fail "update-mime-database rejects the MIME type: $(cat "$work/mime.txt")"
    grep -q "x-clipvane-download" "$work/mime/globs2" && grep -q '\*\.download' "$work/mime/globs2" ||
        fail "the MIME database does not map *.download"

    # The manual pages render, and every option --help names is in the page and the completions.
    local page="$work/clipvane-cli.txt"
    MANWIDTH=100 man -l "$share/man/man1/clipvane-cli.1.gz" >"$page" 2>"$work/man-errors.txt" ||
        fail "man cannot render clipvane-cli(1)"
    [ ! -s "$work/man-errors.txt" ] || fail "man warns: $(cat "$work/man-errors.txt")"
    grep -q "clipvane-cli - download short videos" "$page" || fail "clipvane-cli(1) has no NAME"
    MANWIDTH=100 man -l "$share/man/man1/clipvane.1.gz" | grep "clipvane - download manager" >/dev/null ||
        fail "man cannot render clipvane(1)"
    local options
    options=$("$prefix/bin/clipvane-cli" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
    [ "$(echo "$options" | wc -l)" -ge 10 ] || fail "--help lists too few options: $options"
    local option
    for option in $options; do
        grep -q -- "$option" "$page" || fail "$option is missing from the manual page"
        grep -q -- "$option" "$share/bash-completion/completions/clipvane-cli" ||
            fail "$option is missing from the bash completion"
        grep -q -- "-l ${option#--}" "$share/fish/vendor_completions.d/clipvane-cli.fish" ||
            fail "$option is missing from the fish completion"
        grep -q -- "$option" "$prefix/$zsh_dir/_clipvane-cli" ||
            fail "$option is missing from the zsh completion"
    done

    # The examples use options that exist. FILES says where the settings, the lists, the cache,
    # the locks and the archive are, and where downloads go by default.
    local help examples command token
    help=$("$prefix/bin/clipvane-cli" --help)
    examples=$(sed -n '/^EXAMPLES$/,/^[A-Z]/p' "$page" | grep -E '^ +clipvane-cli( |$)')
    [ "$(echo "$examples" | wc -l)" -ge 3 ] || fail "clipvane-cli(1) has too few EXAMPLES: $examples"
    while read -r command; do
        for token in $(grep -oE -- '(^| )--?[a-z][a-z-]*' <<<"$command"); do
            grep -qE -- "(^|[ ,])$token([ ,=]|$)" <<<"$help" ||
                fail "the example '$command' uses $token, which --help does not know"
        done
    done <<<"$examples"
    local files
    files=$(sed -n '/^FILES$/,/^SEE ALSO$/p' "$page")
    for expected in Clipvane.conf Default.download "Command line" .cache/Quorrel/Clipvane \
        Temp.lock --archive XDG_VIDEOS_DIR "~/Videos"; do
        grep -qF -- "$expected" <<<"$files" || fail "FILES of clipvane-cli(1) does not name $expected"
    done

    # The shells read their completions.
    bash -c "source '$share/bash-completion/completions/clipvane-cli'
        COMP_WORDS=(clipvane-cli --if-e); COMP_CWORD=1; _clipvane_cli
        [ \"\${COMPREPLY[*]}\" = --if-exists ] || exit 1
        COMP_WORDS=(clipvane-cli -e ''); COMP_CWORD=2; _clipvane_cli
        [ \"\${COMPREPLY[*]}\" = 'rename overwrite skip cancel' ]" ||
        fail "the bash completion does not complete options and choices"
    zsh -n "$prefix/$zsh_dir/_clipvane-cli" || fail "zsh cannot read its completion"
    fish --no-execute "$share/fish/vendor_completions.d/clipvane-cli.fish" ||
        fail "fish cannot read its completion"
    fish -c "source '$share/fish/vendor_completions.d/clipvane-cli.fish'
        complete -C 'clipvane-cli --if-exists '" | grep '^overwrite' >/dev/null ||
        fail "the fish completion does not offer the choices"
}
