#include "failure_notes.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// A handler may note one: the count is raised only once the entry is whole.
constexpr int most_notes = 4;
const char* volatile labels[most_notes];
volatile int reasons[most_notes];
volatile sig_atomic_t written[most_notes];
volatile sig_atomic_t notes = 0;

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
