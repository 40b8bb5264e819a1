#pragma once
// A run's timeline, read from strace's trace of it (strace -f -ttt -T, see
// timeline_trace.h): when each signal was delivered, each handler's run from its
// delivery to its rt_sigreturn, handlers inside handlers, the timer armed and
// disarmed, sleeps and waits with how long they really lasted, reads of standard
// input and writes to the terminal.
//
// The reading is strace_reader.cpp's (strace_reader.h says which file follows
// what); writing trace events and reading them back is trace_events.cpp's;
// timeline.cpp holds the names and labels they share.
//
// Times are microseconds from the trace's first line (the program's execve).
// A track is one flow of one thread: the thread's main flow, or one level of
// handler nesting on it. A handler's span lies on the track below the one it
// interrupted; the signal's delivery is an instant on the interrupted track.
// The terminal's track, from the one who typed (terminal_track.h), stands above
// them all: what was typed, and each signal key from its press to its delivery.

#include <functional>
#include <ostream>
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
    stop,        // stopped by a signal (job control), to its next call once continued
    // instants
    signal,      // a delivery (SIGALRM's are ticks)
    tick,
    key,         // bytes a read of standard input returned: a key, or a line
    taken,       // a signal taken without a delivery (sigwait, sigwaitinfo, sigtimedwait, a signalfd's read)
    write,       // to standard output or standard error
    timer,       // setitimer(ITIMER_REAL), alarm
    send,        // the program raising a signal (kill, tgkill, rt_sigqueueinfo)
    exit,
    reap,        // a process's end seen by its parent (wait4, waitid)
    typed,       // the terminal's track: bytes typed
    exec,        // execve: another program in a process, what of its signals it keeps
};

const char* name_of(Kind k);
bool kind_named(std::string_view name, Kind& k);
bool is_span(Kind k);

struct Track {
    std::string name{};  // "main flow", "handler", "handler in a handler", "helper thread"...;
                         // with more than one process, each led by the process: "4242 sh: main flow"
    int thread = 0;    // 0 for a process's first thread, then 1, 2... in order of appearance;
                       // -1 for the terminal
    int depth = 0;     // handler nesting: 0 is the thread's own flow
    int process = 0;   // 0 for the program's own process, then 1, 2... in order of appearance
};

struct Process {
    long pid = 0;
    std::string name{};  // the last program it ran (execve), or its parent's
};

struct Span {
    Kind kind = Kind::handler;
    int track = 0;
    std::string label{};    // the signal or the call: "SIGINT", "sleep 2 s", "pause"
    long long start = 0;
    long long end = 0;
    std::string signal{};   // handler: its signal
    long long asked = 0;    // sleep: how long was asked for
    bool cut_short = false; // sleep, wait, read: a signal ended it early (the program saw EINTR)
    std::string cut_by{};   // the signal whose delivery ended it, where strace shows it
    std::string restarted_after{};  // sleep, wait, read: the signals after which the kernel began it
                                    // again, one call to the program ("SIGCHLD", "SIGTSTP, SIGCONT")
    std::string left_by{};  // handler: "" where it returned; "siglongjmp" where it set the mask and never returned
    bool taken = false;     // signal key: its signal was taken (sigwait, a signalfd), not delivered
};

// The call that unblocked a signal just before its delivery (the thread's next event
// after it), or the wait that let it in: it held the signal if the signal was pending
// as it began (settle_hold). The reading's own, not in the JSON.
struct Unblocking {
    std::string by{};    // "the SIGINT handler"
    std::string call{};  // "rt_sigreturn", "sigprocmask", "siglongjmp", "sigsuspend"...
    long long at = -1;   // when it began; -1: no such call
    bool soon = false;   // the delivery came as soon after it as a pending signal's does
};

struct Instant {
    Kind kind = Kind::signal;
    int track = 0;
    std::string label{};
    long long at = 0;
    std::string signal{};   // signal, tick, send, exit by a signal
    std::string text{};     // key, write: the bytes as strace shows them
    std::string held_by{};  // signal: what held it back until just now ("the SIGINT handler")
    std::string let_in_by{};  // signal held: the call that let it in ("rt_sigreturn", "sigprocmask", "sigsuspend"...)
    std::string code{};     // signal: si_code as strace shows it ("SI_KERNEL": from the terminal)
    std::string action{};   // signal: "" where a handler ran; else what its action did: "ignored",
                            // "ignored by default", "ended it by default", "stopped it by default",
                            // "continued it by default", "stopped it" (SIGSTOP)
    long long let_in_at = -1;  // signal held: when the call that unblocked it began
    long long raised_at = -1;  // signal: when its key was pressed or the call that sent it began, where known
    std::string raised_by{};   // signal: "its key", or the call that sent it ("the SIGTSTP handler's tgkill");
                               // exit by a signal with no delivery (SIGKILL): the call that sent it
    int raised_on = -1;        // signal sent by a call in the trace: the track of that call
    long long interval = 0, value = 0;  // timer: microseconds; 0 and 0 is off
    std::string timer{};    // timer, tick: which timer ("" for setitimer(ITIMER_REAL) and alarm,
                            // "virtual timer", "profiling timer", "timer 0", "timerfd 3")
    Unblocking unblocked{};  // signal: what may have held it
};

struct Timeline {
    std::vector<Process> processes;  // in order of appearance: the program's own first
    std::vector<Track> tracks;
    std::vector<Span> spans;       // in order of their start
    std::vector<Instant> instants; // in order of time
    long long end = 0;
    long long epoch = 0;  // the first line's time stamp, microseconds since the epoch (not in the JSON)
};

// Signals by the names strace gives them ("SIGINT"; "INT" in a set; "SIGRT_2", counted
// from the kernel's first real-time signal, 32), or by signal_name's: 0 for none.
int signal_number(std::string_view name);
// The name a program writes: "SIGINT", and the real-time signals by glibc's SIGRTMIN
// and SIGRTMAX ("SIGRTMIN", "SIGRTMIN+1", "SIGRTMAX-1", "SIGRTMAX"), as kill -l does.
std::string signal_name(int n);

// "2 s", "190 ms", "2.54 s": a time for a label.
std::string seconds_text(long long us);
// "1.500", "0.003": a moment of the run, or a length of time, in seconds to the millisecond.
std::string moment(long long us);

// s cut to at most `most` characters (not bytes: "×" is one), "..." marking the cut.
std::string shortened(std::string_view s, size_t most);

// A delivery's label: "SIGQUIT, held till the SIGINT handler returned",
// "SIGIO (the read completed)", "SIGALRM (timer)", "SIGPIPE ignored",
// "SIGCHLD ignored by default".
std::string delivery_label(const Instant& delivery);

// Whether the call that unblocked a delivery held it, once all that tells when the
// signal was raised is known (a traced send as it is read, a key's press as the
// terminal's track is laid over): held_by, let_in_by, let_in_at and the label.
void settle_hold(Instant& delivery);

// The bytes of a string as strace shows it ("\f\0\0\0\372..."), as far as it shows them.
std::string strace_bytes(std::string_view quoted);

// What a write of those bytes shows on a terminal: its text, escape sequences and
// control characters left out, runs of space as one ("\r   hello" shows "hello").
std::string visible_text(std::string_view quoted);

// A timer setting's period: "190 ms", "off", "in 2 s, then every 1 s".
std::string timer_period(const Instant& timer);

// Reads a whole trace; false with why (naming the line) where it cannot be read.
bool read_strace(std::string_view text, Timeline& out, std::string& why);

// A trace read as strace writes it, a line at a time, for a tracer that turns down a
// run as soon as it cannot be read.
class LiveTrace {
public:
    LiveTrace();
    ~LiveTrace();
    LiveTrace(const LiveTrace&) = delete;
    LiveTrace& operator=(const LiveTrace&) = delete;
    // Takes what strace has written since; false with why once a line cannot be read.
    bool more(std::string_view text, std::string& why);
    // Once strace has ended and every line is in: the run's timeline, moved out.
    // A run with a handler left by siglongjmp is read a second time, its lines
    // from the first given by `again` (false after the last), to leave the handler
    // where it jumped. Nothing more is taken after.
    bool finish(const std::function<bool(std::string& line)>& again, Timeline& out, std::string& why);
    // What has been read so far, for a text written as the run goes: the spans and
    // instants in the order read, on tracks and processes not yet named. One is
    // settled once no later line can change it: a handler once it has returned, a
    // stop once continued, a call once the kernel will not begin it again, a call
    // cut short or a delivery once the thread's next line has told by what or to what.
    const Timeline& so_far() const;
    bool settled_span(size_t k) const;
    bool settled_instant(size_t k) const;
    // A track of so_far(), and the processes so far, named as the finished timeline names them.
    Track named(int track) const;
    std::vector<Process> processes() const;
    bool started() const;  // the program's execve succeeded
    std::string exec_failure() const;  // "No such file or directory": why its execve failed, if it did

private:
    struct State;
    State* state_;
};

// Chrome trace-event JSON (Perfetto, chrome://tracing): one thread per track,
// spans as B/E pairs, instants as "i" events, with everything above in args. The
// signal keys' spans, which may cross one another, are async "b"/"e" pairs.
std::string to_trace_events(const Timeline& t, const std::string& program);
// The same, written out an event at a time: a long run's JSON is never held whole.
void write_trace_events(std::ostream& out, const Timeline& t, const std::string& program);
// Back from that JSON, for the pictures and the tests.
bool from_trace_events(const std::string& json, Timeline& out, std::string& why);

}  // namespace timeline
