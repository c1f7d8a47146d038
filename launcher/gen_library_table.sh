#!/bin/sh
# Writes the table of the main program's libraries and their Debian packages, compiled into
# the launcher: each library the built program loads (as ldd lists it) and the package that
# owns its file (dpkg-query -S), plus the program's interpreter (PT_INTERP).
# Usage: gen_library_table.sh <program> <output.inc>
set -u
program=$1
out=$2
tmp=$out.tmp
interp=$(readelf -l "$program" 2>/dev/null | sed -n 's/.*Requesting program interpreter: \([^]]*\)].*/\1/p')
[ -n "$interp" ] || interp=/lib64/ld-linux-x86-64.so.2
owner() {
    # A merged /usr registers some files under the other spelling of their folder.
    for p in "$1" "$(readlink -f "$1")" "/usr$1" "${1#/usr}"; do
        pkg=$(dpkg-query -S "$p" 2>/dev/null | head -n 1 | sed 's/: .*//')
        if [ -n "$pkg" ]; then echo "$pkg"; return; fi
    done
}
{
    echo "// Generated at build time from the built main program; do not edit."
    echo "#define VORNEL_MAIN_INTERPRETER \"$interp\""
    echo "#define VORNEL_MAIN_LIBRARIES \\"
    ldd "$program" | while read -r name arrow path rest; do
        [ "$arrow" = "=>" ] || continue
        case $path in /*) ;; *) continue ;; esac
        pkg=$(owner "$path")
        [ -n "$pkg" ] || continue
        echo "    {\"$name\", \"$pkg\"}, \\"
    done
    echo "    /* end */"
} > "$tmp" && mv "$tmp" "$out"
