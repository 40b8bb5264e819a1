#!/bin/sh
# Opens every picture docs/casts/<program>.svg in headless Chromium and checks two
# screenshots of it against its recording (tools/pictures/browser_check.js says how).
#
#   tools/pictures/browser-check.sh [PROGRAM...]
#
# Installs chromium and the npm tools when they are missing, and builds cast_screen
# with the release preset (BUILD_DIR=<dir> for a build tree of your own). Screenshots
# are left in build/browser-check/ for a look.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

. tools/pictures/npm-tools.sh
npm_tools
command -v chromium >/dev/null 2>&1 || ./scripts/install-deps.sh chromium

if [ -n "${BUILD_DIR:-}" ]; then
    cmake --build "$BUILD_DIR" --target cast_screen
    bin="$BUILD_DIR/bin"
else
    cmake --preset release >/dev/null
    cmake --build --preset release --target cast_screen
    bin=build/release/bin
fi

if [ $# -eq 0 ]; then
    set -- $(ls docs/casts/*.cast | sed 's|.*/||; s|\.cast$||')
fi
mkdir -p build/browser-check
exec node tools/pictures/browser_check.js "$bin/cast_screen" docs/casts build/browser-check "$@"
