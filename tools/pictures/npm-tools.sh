# Sourced by the scripts that need the npm tools of tools/pictures/package.json: installs npm
# when it is missing, and the pinned tools whenever the lock file is newer than them.
npm_tools() {
    if ! command -v npm >/dev/null 2>&1; then
        ./scripts/install-deps.sh nodejs npm
    fi
    if [ ! -f tools/pictures/node_modules/.package-lock.json ] ||
       [ tools/pictures/package-lock.json -nt tools/pictures/node_modules/.package-lock.json ]; then
        (cd tools/pictures && npm ci --no-audit --no-fund --loglevel=error)
    fi
}
