#!/bin/sh
# Builds the Debian package, unpacks it into a scratch root and runs two of its
# programs from there.  Arguments: the build tree, a login-record fixture.
set -eu
build=$1
fixture=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/*.deb)
dpkg-deb -f "$deb" Depends | grep -q 'libncurses' || { echo "FAIL no ncurses dependency: $(dpkg-deb -f "$deb" Depends)"; exit 1; }
dpkg -x "$deb" "$scratch/root"

for program in countoff ballbox marquee marquee_sigio marquee_queued intmask typeback userlist; do
    [ -x "$scratch/root/usr/bin/$program" ] || { echo "FAIL $program not in the package"; exit 1; }
    [ -f "$scratch/root/usr/share/man/man1/$program.1" ] || [ -f "$scratch/root/usr/share/man/man1/$program.1.gz" ] ||
        { echo "FAIL no manual page for $program"; exit 1; }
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
