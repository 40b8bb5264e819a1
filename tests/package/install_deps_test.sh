#!/bin/sh
# scripts/install-deps.sh against a fake dpkg-query, apt-get and id first on PATH:
# which dpkg states count as present, what it says it misses and installs, and how
# it waits for another apt run's lock. Nothing is installed.  Argument: the script.
set -u
script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fake=$scratch/bin
mkdir "$fake"

# dpkg-query -W -f=FORMAT PACKAGE: FORMAT with ${Status} as $scratch/states has it for
# PACKAGE (one line per architecture), or as $FAKE_DEFAULT; none: no such package.
cat >"$fake/dpkg-query" <<'EOF'
#!/bin/sh
format=${2#-f=}
package=$3
statuses=$(awk -v p="$package" '$1 == p { $1 = ""; sub(/^ /, ""); print }' "$FAKE_STATES")
[ -n "$statuses" ] || statuses=$FAKE_DEFAULT
[ -n "$statuses" ] || { echo "dpkg-query: no packages found matching $package" >&2; exit 1; }
printf '%s\n' "$statuses" | while IFS= read -r status; do
    printf "$(printf '%s' "$format" | sed "s/\${Status}/$status/")"
done
EOF
# apt-get: each call logged; update refused on the lists' lock the first
# $FAKE_LOCKED times, or failing for good with FAKE_UPDATE_FAILS; install's status
# $FAKE_INSTALL_STATUS, or with FAKE_INSTALL_LOCKED refused on the package lock
# after its DPkg::Lock::Timeout, as apt says it.
cat >"$fake/apt-get" <<'EOF'
#!/bin/sh
echo "$*" >>"$FAKE_LOG"
case $1 in
update)
    if [ -n "${FAKE_UPDATE_FAILS:-}" ]; then
        echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease" >&2; exit 100
    fi
    calls=$(grep -c '^update' "$FAKE_LOG")
    if [ "$calls" -le "${FAKE_LOCKED:-0}" ]; then
        echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
        echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
        exit 100
    fi
    echo "Reading package lists..." ;;
install)
    if [ -n "${FAKE_INSTALL_LOCKED:-}" ]; then
        sleep "$(echo "$*" | sed -n 's/.*DPkg::Lock::Timeout=\([0-9]*\).*/\1/p')"
        echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 5151 (apt)" >&2
        echo "N: Be aware that removing the lock file is not a solution and may break your system." >&2
        echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
        exit 100
    fi
    exit "${FAKE_INSTALL_STATUS:-0}" ;;
esac
EOF
cat >"$fake/id" <<'EOF'
#!/bin/sh
[ "$1" = -u ] && echo "$FAKE_UID"
EOF
chmod +x "$fake/dpkg-query" "$fake/apt-get" "$fake/id"

failures=0
fail() {
    echo "FAIL $name: $*"
    echo "  status $status; stderr:"
    sed 's/^/    /' "$scratch/err"
    echo "  apt-get calls:"
    sed 's/^/    /' "$scratch/log"
    failures=$((failures + 1))
}

# run NAME UID [ARGS...]: the script with the states in $scratch/states (packages
# not named there as $default has them; empty: unknown to dpkg), as UID, with the
# environment in $extra (cleared after); a minute at most.
default="install ok installed"
extra=""
run() {
    name=$1
    uid=$2
    shift 2
    : >"$scratch/log"
    started=$(date +%s)
    timeout 60 env -u LOCK_WAIT PATH="$fake:$PATH" FAKE_STATES="$scratch/states" FAKE_DEFAULT="$default" \
        FAKE_LOG="$scratch/log" FAKE_UID="$uid" $extra "$script" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
    status=$?
    took=$(( $(date +%s) - started ))
    extra=""
}
says() { grep -qF -- "$1" "$scratch/err" || fail "stderr does not say: $1"; }
calls() { [ "$(cat "$scratch/log")" = "$1" ] || fail "apt-get was not called as: $(printf '%s' "$1" | tr '\n' ';')"; }

# Every configured state, with triggers still to run too, and selected for hold or
# removal, counts as present; one architecture of two present is enough. As root
# nothing is run, nothing said.
cat >"$scratch/states" <<'EOF'
cmake install ok triggers-pending
git install ok triggers-awaited
file hold ok installed
strace deinstall ok installed
libncurses-dev unknown ok not-installed
libncurses-dev install ok installed
EOF
run "configured, triggers to run" 0
[ $status -eq 0 ] || fail "failed"
[ -s "$scratch/err" ] && fail "said something"
calls ""

# Each state short of configured is missing, named with its state: as a user the
# apt-get line with that package alone, and no apt-get run.
for s in "install ok unpacked" "install ok half-configured" "install reinstreq half-installed" \
         "deinstall ok config-files" "unknown ok not-installed"; do
    echo "lintian $s" >"$scratch/states"
    run "$s" 1000
    [ $status -ne 0 ] || fail "succeeded"
    says "missing: lintian (${s##* })"
    says "run as root"
    says "  apt-get install -y lintian"
    grep -q "apt-get install -y lintian$" "$scratch/err" || fail "asked for more than lintian"
    calls ""
done
# A package dpkg knows nothing of is missing too: here every one but clang-14.
echo "clang-14 install ok installed" >"$scratch/states"
default=""
run "unknown to dpkg" 1000
default="install ok installed"
[ $status -ne 0 ] || fail "succeeded"
says "lintian (not-installed)"
grep -qF "clang-14 (" "$scratch/err" && fail "counted clang-14 missing"

# As root: says what it installs, and installs only what is missing, with the
# packages asked for by name, waiting for the package lock rather than failing.
printf '%s\n' "lintian install ok half-configured" "gnuplot-qt unknown ok not-installed" >"$scratch/states"
run "as root" 0 gnuplot-qt
[ $status -eq 0 ] || fail "failed"
says "missing: lintian (half-configured) gnuplot-qt (not-installed)"
says "installing: lintian gnuplot-qt"
calls "update -q
install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 lintian gnuplot-qt"

echo "lintian install ok half-configured" >"$scratch/states"

# Another run holds the package lists: update is tried again until it is free.
extra="FAKE_LOCKED=2 LOCK_WAIT=30"
run "lists locked a while" 0
[ $status -eq 0 ] || fail "failed"
says "another apt run holds the package lists; waiting up to 30 s"
calls "update -q
update -q
update -q
install -y -q --no-install-recommends -o DPkg::Lock::Timeout=30 lintian"

# Held for good: it gives up after LOCK_WAIT, not before, with apt's own words.
extra="FAKE_LOCKED=1000 LOCK_WAIT=4"
run "lists locked for good" 0
[ $status -eq 100 ] || fail "status $status, not apt-get's 100"
[ "$took" -ge 3 ] && [ "$took" -le 20 ] || fail "gave up after $took s, with 4 s to wait"
says "E: Could not get lock /var/lib/apt/lists/lock"
grep -q '^install' "$scratch/log" && fail "installed without the lists"
[ "$(grep -c '^update' "$scratch/log")" -ge 2 ] || fail "tried update once only"
# and says in its own words, last, what it waited for, how long, and how to go on.
gave_up() {  # LOCK HOLDER: the last line of stderr says so, with the time waited
    line=$(tail -n 1 "$scratch/err")
    waited=$(printf '%s' "$line" | sed -n "s/^install-deps: waited \([0-9]*\) s for another apt run ($2) to let go of $(printf '%s' "$1" | sed 's/[/.]/\\&/g'), and it still holds it: nothing was installed\. Once that apt run is done, run make again: it installs what is missing and goes on\.$/\1/p")
    [ -n "$waited" ] || fail "its last line does not say what it waited for on $1 and how to go on: $line"
    [ -n "$waited" ] && { [ "$waited" -ge "$3" ] && [ "$waited" -le "$took" ]; } ||
        fail "says it waited ${waited:-no} s, with $3 s to wait, in a run of $took s"
}
gave_up /var/lib/apt/lists/lock "apt-get, process 4242" 4

# The package lock held for good: apt-get waits LOCK_WAIT itself; apt's words, then ours.
extra="FAKE_INSTALL_LOCKED=1 LOCK_WAIT=2"
run "package lock held for good" 0
[ $status -eq 100 ] || fail "status $status, not apt-get's 100"
says "E: Unable to acquire the dpkg frontend lock"
gave_up /var/lib/dpkg/lock-frontend "apt, process 5151" 2

# Any other failure of update or install ends it at once with apt's status.
extra="FAKE_UPDATE_FAILS=1 LOCK_WAIT=30"
run "update fails" 0
[ $status -eq 100 ] || fail "status $status, not apt-get's 100"
[ "$took" -le 10 ] || fail "gave up after $took s"
says "E: Failed to fetch"
grep -q "waited" "$scratch/err" && fail "speaks of a wait for a lock"
calls "update -q"
extra="FAKE_INSTALL_STATUS=100"
run "install fails" 0
[ $status -eq 100 ] || fail "status $status, not apt-get's 100"
grep -q "waited" "$scratch/err" && fail "speaks of a wait for a lock"

[ $failures -eq 0 ] || exit 1
echo "install-deps ok"
