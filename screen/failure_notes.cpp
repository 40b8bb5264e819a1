#include "failure_notes.h"

#include <curses.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// A handler may note one: the count is raised only once the entry is whole.
constexpr int most_notes = 4;
const char* volatile labels[most_notes];
volatile int reasons[most_notes];
volatile sig_atomic_t written[most_notes];
volatile sig_atomic_t notes = 0;

bool errors_on_screen();

void add(const char* label, bool written_now)
{
    int n = notes;
    if (n >= most_notes)
        return;  // the first few tell the story
    labels[n] = label;
    reasons[n] = errno;
    written[n] = written_now;
    notes = n + 1;
}

}  // namespace

void note_failure(const char* label)
{
    add(label, false);
}

void tell_failure(const char* label)
{
    int failure = errno;
    perror(label);
    errno = failure;
    add(label, true);
}

int report_failures()
{
    for (int i = 0; i < notes; ++i) {
        if (written[i])
            continue;
        errno = reasons[i];
        perror(labels[i]);
        written[i] = 1;
    }
    return notes > 0 ? 1 : 0;
}

// Written straight onto the screen curses draws, the report would land inside
// the picture where the cursor stands and leave curses wrong about where its
// cursor is; there it is drawn by curses on the bottom row instead, over the
// last report, and shown at once.
void show_failure(const char* label)
{
    int failure = errno;
    if (!errors_on_screen()) {
        errno = failure;
        perror(label);
        return;
    }
    char report[128];
    std::snprintf(report, sizeof report, "%s: %s", label, std::strerror(failure));
    move(LINES - 1, 0);
    clrtoeol();
    // Kept off the bottom-right cell, past which the cursor cannot go.
    addnstr(report, COLS > 1 ? COLS - 1 : 0);
    refresh();
}

namespace {

// True when standard error is the terminal curses draws on.
bool errors_on_screen()
{
    struct stat err {}, screen {};
    return isatty(STDERR_FILENO) && fstat(STDERR_FILENO, &err) == 0 &&
           fstat(STDOUT_FILENO, &screen) == 0 && err.st_rdev == screen.st_rdev;
}

}  // namespace
