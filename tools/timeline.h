#pragma once
// A run's timeline, read from strace's trace of it (strace -f -ttt -T, see
// timeline_trace.h): when each signal was delivered, each handler's run from its
// delivery to its rt_sigreturn, handlers inside handlers, the timer armed and
// disarmed, sleeps and waits with how long they really lasted, reads of standard
// input and writes to the terminal.
//
// The reading is strace_reader.cpp's; writing trace events and reading them back
// is trace_events.cpp's; timeline.cpp holds the kinds' names they share.
//
// Times are microseconds from the trace's first line (the program's execve).
// A track is one flow of one thread: the thread's main flow, or one level of
// handler nesting on it. A handler's span lies on the track below the one it
// interrupted; the signal's delivery is an instant on the interrupted track.
// The terminal's track, from the one who typed (terminal_track.h), stands above
// them all: what was typed, and each signal key from its press to its delivery.

#include <string>
#include <string_view>
#include <vector>

namespace timeline {

enum class Kind {
    // spans
    handler,     // delivery to rt_sigreturn
    sleep,       // nanosleep, clock_nanosleep
    wait,        // pause, sigsuspend, ppoll
    read,        // a read of standard input
    signal_key,  // the terminal's track: a key pressed, to its signal's delivery
    // instants
    signal,      // a delivery (SIGALRM's are ticks)
    tick,
    key,         // bytes a read of standard input returned
    write,       // to standard output or standard error
    timer,       // setitimer(ITIMER_REAL), alarm
    send,        // the program raising a signal (kill, tgkill, rt_sigqueueinfo)
    exit,
    stop,        // stopped by a signal (job control)
    typed,       // the terminal's track: bytes typed
};

const char* name_of(Kind k);
bool kind_named(std::string_view name, Kind& k);
bool is_span(Kind k);

struct Track {
    std::string name{};  // "main flow", "handler", "handler in a handler", "helper thread"...
    int thread = 0;    // 0 for the program's first thread, then 1, 2... in order of appearance;
                       // -1 for the terminal
    int depth = 0;     // handler nesting: 0 is the thread's own flow
};

struct Span {
    Kind kind = Kind::handler;
    int track = 0;
    std::string label{};    // the signal or the call: "SIGINT", "sleep 2 s", "pause"
    long long start = 0;
    long long end = 0;
    std::string signal{};   // handler: its signal
    long long asked = 0;    // sleep: how long was asked for
    bool cut_short = false; // sleep, wait, read: a signal ended it early
    std::string cut_by{};   // the signal whose delivery ended it, where strace shows it
};

struct Instant {
    Kind kind = Kind::signal;
    int track = 0;
    std::string label{};
    long long at = 0;
    std::string signal{};   // signal, tick, send, exit by a signal
    std::string text{};     // key, write: the bytes as strace shows them
    std::string held_by{};  // signal: what held it back until just now ("the SIGINT handler")
    std::string code{};     // signal: si_code as strace shows it ("SI_KERNEL": from the terminal)
    long long let_in_at = -1;  // signal held: when the call that unblocked it began
    long long raised_at = -1;  // signal: when its key was pressed, where the terminal's track knows
    long long interval = 0, value = 0;  // timer: microseconds; 0 and 0 is off
};

struct Timeline {
    std::vector<Track> tracks;
    std::vector<Span> spans;       // in order of their start
    std::vector<Instant> instants; // in order of time
    long long end = 0;
    long long epoch = 0;  // the first line's time stamp, microseconds since the epoch (not in the JSON)
};

// "2 s", "190 ms", "2.54 s": a time for a label.
std::string seconds_text(long long us);

// A delivery's label: "SIGQUIT, held till the SIGINT handler returned",
// "SIGIO (the read completed)".
std::string delivery_label(const Instant& delivery);

// A timer setting's period: "190 ms", "off", "in 2 s, then every 1 s".
std::string timer_period(const Instant& timer);

// Reads a whole trace; false with why (naming the line) where it cannot be read.
bool read_strace(std::string_view text, Timeline& out, std::string& why);

// Chrome trace-event JSON (Perfetto, chrome://tracing): one thread per track,
// spans as B/E pairs, instants as "i" events, with everything above in args. The
// signal keys' spans, which may cross one another, are async "b"/"e" pairs.
std::string to_trace_events(const Timeline& t, const std::string& program);
// Back from that JSON, for the pictures and the tests.
bool from_trace_events(const std::string& json, Timeline& out, std::string& why);

}  // namespace timeline
