#!/bin/sh
# Builds the Debian package, has lintian check it, unpacks it into a scratch root and
# runs two of its programs from there.  Arguments: the build tree, a login-record
# fixture, "hardened" for a release build, whose package must also draw no
# informational hint about how it was built (hardening, stripping), or any other
# word for a build that is not, and the programs' names.
set -eu
build=$1
fixture=$2
hardened=$3
shift 3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/*.deb)
dpkg-deb -f "$deb" Depends | grep -q 'libncurses' || { echo "FAIL no ncurses dependency: $(dpkg-deb -f "$deb" Depends)"; exit 1; }
# The tracer runs strace and draws with gnuplot.
for needed in 'strace' 'gnuplot-nox | gnuplot'; do
    dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qxF "$needed" ||
        { echo "FAIL no dependency on $needed: $(dpkg-deb -f "$deb" Depends)"; exit 1; }
done
# Debian's own checker: no error and no warning, pedantic hints included.
lintian --pedantic --info --display-experimental --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 ||
    { cat "$scratch/lintian.log"; echo "FAIL lintian did not run"; exit 1; }
if grep -E '^[EW]: ' "$scratch/lintian.log"; then
    echo "FAIL lintian reports errors or warnings"; exit 1
fi
# hardening-no-fortify-functions is left to hardening_test.sh: lintian also gives it
# for a program whose every fortifiable call was checked at build time.
if [ "$hardened" = hardened ] &&
   grep -E '^I: [^ ]+ (hardening-|binary-has-unneeded-section|unstripped-)' "$scratch/lintian.log" |
   grep -v ' hardening-no-fortify-functions '; then
    echo "FAIL lintian finds the programs built without hardening or left unstripped"; exit 1
fi
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || { echo "FAIL no Maintainer"; exit 1; }

dpkg -x "$deb" "$scratch/root"
doc=$scratch/root/usr/share/doc/signal-suite
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    { echo "FAIL the copyright file is not in the machine-readable format"; exit 1; }
grep -qx 'Upstream-Name: signal-suite' "$doc/copyright" || { echo "FAIL the copyright file names no project"; exit 1; }
zcat "$doc/tracer.md.gz" | head -n 1 | grep -q '^# Reading a timeline' ||
    { echo "FAIL no tracer.md.gz, the tracer's long form, in the doc"; exit 1; }
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^signal-suite ($(dpkg-deb -f "$deb" Version))" ||
    { echo "FAIL the changelog does not start at the package's version"; exit 1; }

# lintian's overrides for the package, which only the package installs.
overrides=$scratch/root/usr/share/lintian/overrides/signal-suite
[ -f "$overrides" ] || { echo "FAIL no lintian overrides in the package"; dpkg-deb -c "$deb"; exit 1; }
grep -v '^#' "$overrides" | grep -qv '^signal-suite: ' && { echo "FAIL overrides not for signal-suite:"; cat "$overrides"; exit 1; }

for program in "$@"; do
    [ -x "$scratch/root/usr/bin/$program" ] || { echo "FAIL $program not in the package"; exit 1; }
    [ -f "$scratch/root/usr/share/man/man1/$program.1.gz" ] || { echo "FAIL no manual page for $program"; exit 1; }
    file -b "$scratch/root/usr/bin/$program" | grep -q ', stripped' || { echo "FAIL $program not stripped"; exit 1; }
done

out=$("$scratch/root/usr/bin/countoff")
[ "$out" = "10 ..9 ..8 ..7 ..6 ..5 ..4 ..3 ..2 ..1 ..0 ..DONE!" ] || { echo "FAIL countoff printed: $out"; exit 1; }

# userlist reads a fixed path: give it the fixture there, in a mount namespace of its own.
if ! unshare --mount true 2>/dev/null; then
    echo "SKIP userlist: no private mount namespace here"; exit 0
fi
listing=$(unshare --mount sh -c '
    mount -t tmpfs tmpfs /run && cp "$1" /run/utmp && TZ=UTC exec "$2"' sh "$fixture" "$scratch/root/usr/bin/userlist")
expected=$(TZ=UTC unshare --mount sh -c '
    mount -t tmpfs tmpfs /run && cp "$1" /run/utmp && exec "$2"' sh "$fixture" "$build/bin/userlist")
[ -n "$listing" ] && [ "$listing" = "$expected" ] || { echo "FAIL userlist from the package printed: $listing"; exit 1; }
echo "package ok: $(basename "$deb")"
