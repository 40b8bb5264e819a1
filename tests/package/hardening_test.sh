#!/bin/sh
# The installed programs carry the hardening Debian gives its own: position-independent,
# stack protector, fortified functions, read-only relocations bound at once. Installs
# the build tree into a scratch root, as the package does, and asks hardening-check.
# Arguments: the build tree and the programs' names.
set -eu
build=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR=$scratch cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; echo "FAIL cmake --install"; exit 1; }

status=0
# A program whose every fortifiable call the compiler could check at build time has no
# protected call for hardening-check to find; the flags must then show fortification.
flags=$(awk '/^build / { compiling = ($0 ~ /: CXX_COMPILER__/) } compiling && /^  FLAGS = / { print }' \
        "$build/build.ninja")
if [ -z "$flags" ] || echo "$flags" | grep -qv -- '-D_FORTIFY_SOURCE='; then
    echo "FAIL not every object of $build is compiled with -D_FORTIFY_SOURCE"; status=1
fi
for program in "$@"; do
    file=$scratch/usr/bin/$program
    [ -x "$file" ] || { echo "FAIL $program not installed"; status=1; continue; }
    # Control-flow protection is not among Debian 12's flags (its start files lack it).
    report=$(hardening-check --nocfprotection --nofortify "$file") ||
        { echo "FAIL $report"; status=1; }
    fortify=$(hardening-check --verbose "$file" | grep 'Fortify Source functions:')
    case "$fortify" in
        *': yes'*|*'unknown, no protectable libc functions used'*) ;;
        *'no, only unprotected functions found'*) ;;  # checked at build time: see the flags above
        *) echo "FAIL $program:$fortify"; status=1 ;;
    esac
    # hardening-check reads the dynamic section; the ELF header says the same.
    readelf -d "$file" | grep -q 'FLAGS.*BIND_NOW' || { echo "FAIL $program: no BIND_NOW"; status=1; }
    readelf -l "$file" | grep -q 'GNU_RELRO' || { echo "FAIL $program: no RELRO segment"; status=1; }
    readelf -h "$file" | grep -q 'Type:.*DYN' || { echo "FAIL $program: not position-independent"; status=1; }
done
# At least the programs that print through stdio, those without curses, show
# fortified calls.
stdio_programs=0
for program in "$@"; do
    file=$scratch/usr/bin/$program
    [ -x "$file" ] || continue
    readelf -d "$file" | grep -q 'NEEDED.*libncurses' && continue
    stdio_programs=$((stdio_programs + 1))
    nm -D "$file" | grep -q '_chk@' || { echo "FAIL $program: no fortified call"; status=1; }
done
[ $stdio_programs -gt 0 ] || { echo "FAIL no program without curses among: $*"; status=1; }
[ $status -eq 0 ] && echo "hardening ok"
exit $status
