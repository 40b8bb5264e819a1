#!/bin/sh
# One build's test suite, as make test shows it: ctest's whole output kept in a
# log; here a line of progress (rewritten in place at a terminal, a line each
# tenth elsewhere), each failed test's output in full as soon as it has failed,
# and a summary ("689 of 689 passed"), with the log's name.
#
#   scripts/suite.sh NAME BUILD_DIR LOG [ctest arguments...]
#
# Ends with ctest's status.
set -eu
name=$1
build=$2
log=$3
shift 3

live=0
[ -t 1 ] && live=1
status_file=$(mktemp)
trap 'rm -f "$status_file"' EXIT

{ ctest --test-dir "$build" --output-on-failure --no-tests=error "$@" 2>&1 &&
    echo 0 >"$status_file" || echo $? >"$status_file"; } |
awk -v name="$name" -v logfile="$log" -v live="$live" '
# The progress line: rewritten in place at a terminal; elsewhere once a tenth.
function progress(   line) {
    line = name ": " done " of " total " run" (failed ? ", " failed " failed" : "")
    if (live) {
        printf "\r\033[K%s", line
        shown = 1
    } else if (int(done * 10 / total) > tenth && done < total) {
        tenth = int(done * 10 / total)
        print line
    }
    fflush()
}
function say(text) {
    if (shown)
        printf "\r\033[K"
    shown = 0
    print text
}
# A failed test: the lines after its result, up to the next line of ctest own.
function flush_failure(   n) {
    if (failure == "")
        return
    n = kept
    while (n > 0 && held[n] == "")
        n--
    say(name ": " failure (n ? "; its output:" : ", with no output"))
    for (i = 1; i <= n; i++)
        print held[i]
    failure = ""
    kept = 0
    if (live)
        progress()
}
{ print > logfile; fflush(logfile) }
/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / || /^ +Start +[0-9]+: / || /^[0-9]+% tests passed/ { flush_failure() }
failure != "" { held[++kept] = $0; next }
/^ +Start +[0-9]+: / { pending = 0; next }
/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
    split($1, count, "/")
    done++
    total = count[2]
    line = $0
    sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", line)
    seconds = ""
    if (match(line, / +[0-9.]+ sec$/)) {
        seconds = substr(line, RSTART, RLENGTH)
        line = substr(line, 1, RSTART - 1)
        sub(/^ +/, "", seconds)
        sub(/ sec$/, " s", seconds)
    }
    # The name, the dots, then the verdict: "   Passed" or "***Failed" and the like.
    if (match(line, / \.+ +Passed$/))
        passed++
    else if (match(line, / \.+\*\*\*/)) {
        verdict = substr(line, RSTART + RLENGTH)
        if (verdict == "Skipped" || verdict == "Not Run (Disabled)")
            skipped++
        else {
            failed++
            test = substr(line, 1, RSTART - 1)
            names = names (failed > 1 ? ", " : "") test
            failure = test ": " verdict (seconds != "" ? " after " seconds : "")
            for (i = 1; i <= pending; i++)
                held[++kept] = said[i]
        }
    } else {
        failed++
        names = names (failed > 1 ? ", " : "") line
        failure = line
    }
    pending = 0
    progress()
    next
}
# What ctest says between its own lines belongs to the next result (the
# executable it could not find, say).
{ said[++pending] = $0 }
/^Total Test time \(real\) = / { took = $(NF - 1) }
END {
    flush_failure()
    close(logfile)
    if (total == 0) {
        say(name ": ctest ran no test; what it said:")
        while ((getline line < logfile) > 0)
            print line
    } else {
        say(name ": " passed " of " total " passed" (skipped ? ", " skipped " skipped" : "") \
            (failed ? ", " failed " failed" : "") (done < total ? ", " total - done " never reported" : "") \
            (took != "" ? ", in " int(took + 0.5) " s" : "") " (the whole log: " logfile ")")
        if (failed)
            say(name ": failed: " names)
    }
}'
exit "$(cat "$status_file")"
