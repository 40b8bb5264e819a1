#!/bin/sh
# Two builds of one commit in two different folders give the same package, byte for
# byte, with the last commit's time on everything in it.  Arguments: the build tree,
# the source tree, the build type, ON/OFF for the sanitizer build and the programs'
# names.  The second build is configured afresh in a scratch folder and builds only
# what the package holds.
set -eu
build=$1
source=$2
build_type=$3
sanitize=$4
shift 4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

package() { # build tree, output folder
    (cd "$1" && cpack -G DEB -B "$2" >"$2.log" 2>&1) || { cat "$2.log"; exit 1; }
}

package "$build" "$scratch/first"
cmake -S "$source" -B "$scratch/tree" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
      -DSUITE_SANITIZE="$sanitize" -DBUILD_TESTING=OFF >"$scratch/configure.log" 2>&1 ||
    { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/tree" -j 2 --target "$@" package_files >"$scratch/build.log" 2>&1 ||
    { cat "$scratch/build.log"; exit 1; }
package "$scratch/tree" "$scratch/second"

first=$(ls "$scratch"/first/*.deb)
second=$(ls "$scratch"/second/*.deb)
if ! cmp "$first" "$second"; then
    echo "FAIL the two packages differ:"
    for deb in "$first" "$second"; do
        echo "$deb:"; ar tv "$deb"; dpkg-deb -c "$deb" | head -n 5
    done
    exit 1
fi

# The time stamps are the last commit's, unless the caller set one of its own.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct)}
stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M')
dpkg-deb -c "$first" | grep -v " $stamp " && { echo "FAIL files not stamped $stamp"; exit 1; }
ar tv "$first" | grep -v " $(LC_ALL=C date -u -d "@$epoch" '+%b %e %H:%M %Y') " &&
    { echo "FAIL archive members not stamped $stamp"; exit 1; }
echo "package reproducible: $(basename "$first"), stamped $stamp"
