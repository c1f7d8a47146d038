#!/bin/sh
# Writes the table of the main program's libraries and their Debian packages, compiled into
# the launcher: each library the built program loads (as ldd lists it) and the package that
# owns its file (dpkg-query -S, asked once for all files), plus the program's interpreter
# (PT_INTERP).
# Usage: gen_library_table.sh <program> <output.inc>
set -u
program=$1
out=$2
tmp=$out.tmp
work=$out.work
interp=$(readelf -l "$program" 2>/dev/null | sed -n 's/.*Requesting program interpreter: \([^]]*\)].*/\1/p')
[ -n "$interp" ] || interp=/lib64/ld-linux-x86-64.so.2
# name and path of each resolved library
ldd "$program" | awk '$2 == "=>" && substr($3, 1, 1) == "/" { print $1, $3 }' > "$work.libs"
# A merged /usr registers some files under the other spelling of their folder: ask for each.
: > "$work.paths"
while read -r name path; do
    real=$(readlink -f "$path")
    for p in "$path" "$real" "/usr$path" "/usr$real" "${path#/usr}" "${real#/usr}"; do
        echo "$p" >> "$work.paths"
    done
done < "$work.libs"
sort -u "$work.paths" | xargs dpkg-query -S 2>/dev/null | sed -n 's/^\([^,:]*\)[^:]*\(:[a-z0-9]*\)\{0,1\}: \(\/.*\)$/\3 \1/p' > "$work.owners"
{
    echo "// Generated at build time from the built main program; do not edit."
    echo "#define VORNEL_MAIN_INTERPRETER \"$interp\""
    echo "#define VORNEL_MAIN_LIBRARIES \\"
    while read -r name path; do
        real=$(readlink -f "$path")
        pkg=""
        for p in "$path" "$real" "/usr$path" "/usr$real" "${path#/usr}" "${real#/usr}"; do
            pkg=$(awk -v p="$p" '$1 == p { print $2; exit }' "$work.owners")
            [ -n "$pkg" ] && break
        done
        [ -n "$pkg" ] || continue
        echo "    {\"$name\", \"$pkg\"}, \\"
    done < "$work.libs"
    echo "    /* end */"
} > "$tmp" && mv "$tmp" "$out"
rm -f "$work.libs" "$work.paths" "$work.owners"
