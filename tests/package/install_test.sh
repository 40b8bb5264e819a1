#!/bin/sh
# `make install`'s command into a scratch PREFIX under a scratch DESTDIR: each program
# and the tracer land in bin/ and run from there, each manual page in share/man/man1/,
# gzip'd, and man reads it; nothing else but the doc folder, where the tracer's page
# finds its long form.  Arguments: the build tree and the names of what is installed.
set -eu
build=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=/opt/signal-suite
root=$scratch/dest$prefix

DESTDIR=$scratch/dest cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; echo "FAIL cmake --install"; exit 1; }

for program in "$@"; do
    [ -x "$root/bin/$program" ] || { echo "FAIL $program not in bin/"; exit 1; }
    page=$root/share/man/man1/$program.1.gz
    gzip -t "$page" 2>/dev/null || { echo "FAIL $program's manual page is not gzip'd in share/man/man1/"; exit 1; }
    # man-db's seccomp sandbox is refused in some containers; the page is ours.
    text=$(MAN_DISABLE_SECCOMP=1 MANWIDTH=80 man -l -P cat "$page" 2>/dev/null) || { echo "FAIL man cannot read $page"; exit 1; }
    printf '%s\n' "$text" | grep -q "^NAME" && printf '%s\n' "$text" | grep -q "$program" ||
        { echo "FAIL man shows no NAME of $program from $page"; exit 1; }
done
[ "$(ls "$root/bin" | wc -l)" -eq $# ] || { echo "FAIL bin/ holds other than the $# programs:"; ls "$root/bin"; exit 1; }
# The lintian overrides are the Debian package's: no other install has them.
others=$(cd "$root" && find . -type f ! -path './bin/*' ! -path './share/man/man1/*' ! -path './share/doc/signal-suite/*')
[ -z "$others" ] || { echo "FAIL installed besides the programs, their pages and their doc:"; echo "$others"; exit 1; }

# The line programs need no terminal: each installed one answers as the one built.
for program in intmask typeback; do
    installed=$(printf 'hello\nquit\n' | "$root/bin/$program")
    built=$(printf 'hello\nquit\n' | "$build/bin/$program")
    [ -n "$installed" ] && [ "$installed" = "$built" ] ||
        { echo "FAIL installed $program printed: $installed"; exit 1; }
done
# The tracer's page names its long form where the package puts it, under /usr.
long=$(MAN_DISABLE_SECCOMP=1 man -l -P cat "$root/share/man/man1/signal-tracer.1.gz" 2>/dev/null |
       grep -o '/usr/share/doc/[^ ]*tracer.md.gz')
[ -n "$long" ] && gzip -t "$root/${long#/usr/}" 2>/dev/null &&
    zcat "$root/${long#/usr/}" | head -n 1 | grep -q '^# Reading a timeline' ||
    { echo "FAIL signal-tracer(1) names its long form as '$long', not installed so"; exit 1; }

# The installed tracer runs strace and gnuplot, and finds a program by its bare name
# beside itself.
"$root/bin/signal-tracer" --out "$scratch/trace" countoff </dev/null >"$scratch/trace.log" 2>&1 ||
    { cat "$scratch/trace.log"; echo "FAIL the installed signal-tracer failed on countoff"; exit 1; }
grep -q "execve(\"$root/bin/countoff\"" "$scratch/trace/countoff.strace" ||
    { echo "FAIL the installed signal-tracer did not run the installed countoff"; exit 1; }
grep -q 'exited with 0' "$scratch/trace/countoff.txt" && [ -s "$scratch/trace/countoff.svg" ] ||
    { cat "$scratch/trace.log"; echo "FAIL the installed signal-tracer wrote no whole timeline"; exit 1; }
echo "installed ok: $# programs and their manual pages under $prefix"
