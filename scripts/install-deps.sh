#!/bin/sh
# Installs the Debian packages that building and testing need, and any package
# named as an argument (the tools that render and check the pictures ask for theirs).
# Does nothing when all are present; as root it runs apt-get, otherwise it
# prints the apt-get line to run and fails.
set -eu

packages="build-essential git dpkg-dev file cmake ninja-build pkg-config libncurses-dev libgtest-dev libvterm-dev nlohmann-json3-dev util-linux groff-base man-db strace perl-base clang-14 libclang-rt-14-dev lintian devscripts gnuplot-nox $*"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get install -y$missing" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends $missing
