#!/bin/sh
# Installs the Debian packages that building and testing need, and any package
# named as an argument (the tools that render and check the pictures ask for theirs).
# Does nothing when all are present. Otherwise it names each missing package; as
# root it installs them with apt-get, waiting a while for another apt run to let
# go of its lock (and saying, when it gave up, what it waited for and that make
# run again goes on); not as root it prints the apt-get line to run and fails.
#
# Environment: LOCK_WAIT, the seconds to wait for another apt run (300).
set -eu

packages="build-essential git dpkg-dev file cmake ninja-build pkg-config libncurses-dev libgtest-dev libvterm-dev nlohmann-json3-dev util-linux groff-base man-db strace perl-base clang-14 libclang-rt-14-dev lintian devscripts gnuplot-nox $*"
lock_wait=${LOCK_WAIT:-300}

# A package's dpkg state: "present" once configured, also while its triggers are
# still to run (triggers-pending, triggers-awaited: where another apt run leaves
# it for a while); otherwise the state word (unpacked, half-configured...: not
# ready to use, and apt-get finishes it), or not-installed when dpkg knows none.
# One line per architecture installed: one present is enough.
state() {
    dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | awk '
        $3 == "installed" || $3 == "triggers-pending" || $3 == "triggers-awaited" { present = 1 }
        $3 != "" { word = $3 }
        END { print present ? "present" : (word != "" ? word : "not-installed") }'
}

# After apt-get gave up on a lock (its messages in $1, in the C locale), begun at
# $2: what was waited for and for how long, in our words, and how to go on.
# Nothing when it failed for another reason.
gave_up_on_lock() {
    lock=$(sed -n 's/^E: Could not get lock \([^ ]*[^ .]\).*/\1/p' "$1" | head -n 1)
    [ -n "$lock" ] || return 0
    holder=$(sed -n 's/^E: Could not get lock .* It is held by process \([0-9]*\) (\(.*\))$/\2, process \1/p' "$1" | head -n 1)
    echo "install-deps: waited $(( $(date +%s) - $2 )) s for another apt run${holder:+ ($holder)} to let go" \
        "of $lock, and it still holds it: nothing was installed. Once that apt run is done," \
        "run make again: it installs what is missing and goes on." >&2
}

# apt-get update takes no lock timeout (DPkg::Lock::Timeout is the package
# lock's), so while another run holds the package lists it is tried again. Its
# messages are read in the C locale for that, and shown afterwards.
update_lists() {
    log=$(mktemp)
    began=$(date +%s)
    while :; do
        status=0
        LC_ALL=C apt-get update -q 2>"$log" || status=$?
        waited=$(( $(date +%s) - began ))
        [ "$status" -ne 0 ] && [ "$waited" -lt "$lock_wait" ] && grep -q 'Could not get lock' "$log" || break
        [ -n "${said:-}" ] ||
            echo "install-deps: another apt run holds the package lists; waiting up to $lock_wait s" >&2
        said=1
        sleep 2
    done
    cat "$log" >&2
    [ "$status" -eq 0 ] || gave_up_on_lock "$log" "$began"
    rm -f "$log"
    return "$status"
}

# apt-get install, waiting up to $lock_wait s for the package lock; its errors
# shown as they come, and kept (in the C locale) to tell a lock it gave up on.
install_packages() {
    log=$(mktemp)
    began=$(date +%s)
    { { LC_ALL=C apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout="$lock_wait" "$@" \
            2>&1 1>&3 3>&- && echo 0 >"$log.status" || echo $? >"$log.status"; } | tee "$log" >&2; } 3>&1
    status=$(cat "$log.status")
    [ "$status" -eq 0 ] || gave_up_on_lock "$log" "$began"
    rm -f "$log" "$log.status"
    return "$status"
}

missing=""
listed=""
for p in $packages; do
    s=$(state "$p")
    if [ "$s" != present ]; then
        missing="$missing $p"
        listed="$listed $p ($s)"
    fi
done

[ -z "$missing" ] && exit 0

echo "install-deps: missing:$listed" >&2
if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: to install them, run as root:" >&2
    echo "  apt-get install -y$missing" >&2
    exit 1
fi

echo "install-deps: installing:$missing" >&2
export DEBIAN_FRONTEND=noninteractive
update_lists
install_packages $missing
