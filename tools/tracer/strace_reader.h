#pragma once
// The trace reader's state, shared by its files: what it follows of each process
// and thread as it reads strace's trace a line at a time (timeline.h's read_strace
// and LiveTrace).
//
//   strace_reader.cpp   a line at a time: deliveries, ends and calls, each call to its reader
//   reader_threads.cpp  processes, threads and their tracks
//   reader_masks.cpp    each thread's signal mask and each process's handlers: what a
//                       delivery may come under, what held it and what let it in
//   reader_calls.cpp    the other calls: timers, sleeps and waits, reads and writes,
//                       signals sent and taken, the descriptors it follows
//   reader_restarts.cpp calls the kernel begins again after a signal, drawn as one
//   strace_syntax.h     strace's text

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "strace_syntax.h"
#include "timeline.h"

namespace timeline::reading {

struct Handler {
    bool installed = false;  // false: default action or ignored
    bool ignored = false;    // SIG_IGN
    SignalSet blocks;        // while it runs
    bool once = false;       // SA_RESETHAND
    bool restarts = false;   // SA_RESTART: a call it interrupts begins again
};
using Handlers = std::array<Handler, NSIG>;

// A descriptor the reader follows: a signalfd, or a timerfd.
struct Descriptor {
    bool signals = false;  // a signalfd; else a timerfd
    bool cloexec = false;
};

struct ProcessState {
    int index = 0;
    long pid = 0;
    std::string name{};
    std::shared_ptr<Handlers> handlers = std::make_shared<Handlers>();
    std::map<long, Descriptor> fds{};
    std::map<long, int> timer_signals{};  // timer_create's timers: the signal each sends (0: none)
    bool started = false;               // its first execve seen to succeed
};

// A call the kernel may begin again after a signal (strace's "? ERESTART..."):
// the one call, till it returns to the program, with the signals it went on through.
struct Restart {
    std::optional<size_t> span;   // its span, if it has one
    std::optional<size_t> write;  // or its write's mark
    int depth = 0;                // the handler depth it was called at
    std::string name, args, how;  // how: "ERESTARTSYS", "ERESTARTNOINTR", "ERESTARTNOHAND", "ERESTART_RESTARTBLOCK"
    long long at = 0;
    bool decided = false;  // a handler's delivery let it begin again
    std::vector<std::string> through;
};

// A delivery at a default action that strace's next line for the thread tells:
// an end, a stop, or nothing (the signal was ignored from before the trace).
struct PendingAction {
    size_t instant;
    std::string would;  // "ended it", "stopped it"
};

// A call the kernel answered with EPIPE: the SIGPIPE that follows is its.
struct Epipe {
    long long at = 0;
    int track = 0;
    std::string by;  // "the main flow's write to 4 (no reader)"
};

// A handler running, and the mask it will give back.
struct Open {
    size_t span;
    SignalSet saved;
    int line;
};

// What let a signal in: who changed the mask, by which call, and when.
struct Unblocker {
    std::string who;   // "the main flow", "the SIGINT handler"
    std::string call;  // "sigprocmask", "rt_sigreturn", "siglongjmp"
    long long at = 0, done = 0;
};

struct Thread {
    long tid = 0;
    int process = 0;
    int index = 0;  // in its process: 0 for its first thread
    std::vector<Open> open;  // handlers, innermost last
    SignalSet mask;
    SignalSet just_unblocked;  // by the event before this one
    Unblocker unblocker;
    // The mask a wait that was just cut short had put in place for itself
    // (sigsuspend, ppoll): the signal that cut it came in under that mask.
    std::optional<SignalSet> window;
    bool window_at_once = false;  // that wait returned at once: what it let in was pending
    std::string window_call;
    std::optional<size_t> cut;  // the span the event before this one cut short (-1 EINTR)
    std::vector<Restart> restarts;  // calls to begin again, innermost last
    std::optional<PendingAction> pending_action;
    std::optional<Epipe> epipe;  // the call before this line
    std::optional<size_t> stop;  // a job-control stop it is in
    std::optional<Unfinished> unfinished;
};

// A signal sent by a call in the trace, until a delivery or a taking shows it arrived.
struct Send {
    long from_pid = 0;  // the sending process
    long target = 0;    // a process, or a thread for tgkill; 0 or less: a group
    bool to_thread = false;
    long long at = 0;
    int track = 0;
    std::string by;  // "the SIGTSTP handler's tgkill", "4243's kill"
    std::string by_itself;  // a group's send as it arrives in the sender's own process
};
// The sends still on their way, by signal, in the order sent: an arrival looks only
// at its own signal's, and those that arrived are gone.
using Sends = std::map<int, std::vector<Send>>;

struct Exit {
    long long at = 0;
    int track = 0;
    std::string label;
};

// A process's last stop, for the SIGCHLD it raises in its parent.
struct StopSeen {
    size_t span;
    int track = 0;
};

// Handlers run in a first reading that never returned, each with the first
// sigprocmask that set its whole mask: a siglongjmp out of it. Line numbers.
struct Jumps {
    std::map<int, int> first_setmask;  // by the delivery's line, till its handler returns
    std::set<int> at;                  // the lines a second reading leaves a handler at
};

// A wait that returns at once lets in what was pending; one that waited let in what
// came meanwhile. Too close to tell, it says nothing of a hold.
constexpr long long at_once = 200;
// A signal pending as a call unblocks it is delivered as the call returns: strace
// shows the delivery this soon after (ptrace's own delay), on a machine not too busy.
// Where nothing tells when it was raised, one later may have come later.
constexpr long long delivery_delay = 1000;

class Reader {
public:
    Reader(Timeline& t, Jumps& jumps) : t_(t), jumps_(jumps) {}
    bool line(std::string_view text, int line_number, std::string& why);
    void finish();
    // Whether a later line may still change the span or instant of that index: a
    // handler running, a stop not continued, a call the kernel may begin again, a
    // call cut short or a delivery whose action the thread's next line tells.
    bool settled_span(size_t k) const;
    bool settled_instant(size_t k) const;
    // A track's name as the finished timeline gives it ("4242 sh: handler").
    std::string track_name(const Track& tr) const;
    const std::vector<ProcessState>& processes() const { return processes_; }
    bool started() const { return !processes_.empty() && processes_[0].started; }
    const std::string& exec_failure() const { return exec_failure_; }

private:
    using CallReader = bool (Reader::*)(Thread&, const Call&, std::string&);
    static const std::map<std::string_view, CallReader> calls_;

    bool call(Thread& th, const Call& c, std::string& why);
    bool dispatch(Thread& th, const Call& c, std::string& why);  // to its reader

    // reader_restarts.cpp
    bool dispatch_call(Thread& th, const Call& c, std::string& why);
    bool resumed(Thread& th, const Call& c, std::string& why);
    void interrupted_by(Thread& th, int n, const std::string& sig);
    void cut_short(Thread& th, const std::string& sig);
    void ended_in_restarts(Thread& th, long long at);
    void left_restarts(Thread& th);
    Restart* restart_here(Thread& th);
    void note(long long at) { t_.end = std::max(t_.end, at); }
    size_t span(Thread& th, Span s)
    {
        s.track = here(th);
        t_.spans.push_back(std::move(s));
        return t_.spans.size() - 1;
    }
    void instant(Thread& th, Instant i)
    {
        i.track = here(th);
        t_.instants.push_back(std::move(i));
    }

    // reader_threads.cpp
    Thread& thread_of(long tid, long long at);
    void continued(Thread& th, long long at, std::string_view rest);
    void ended(Thread& th, long long at, std::string_view how);
    std::string exec_label(const ProcessState& p, const Thread& th, const Handlers& before) const;
    int track(const Thread& th, int depth);
    int depth(const Thread& th) const { return static_cast<int>(th.open.size()); }
    int here(const Thread& th) { return track(th, depth(th)); }
    ProcessState& process(const Thread& th) { return processes_[static_cast<size_t>(th.process)]; }
    std::string who(const Thread& th) const;
    void order_tracks();
    bool on_execve(Thread&, const Call&, std::string&);
    bool on_clone(Thread&, const Call&, std::string&);

    // reader_masks.cpp
    bool delivery(Thread& th, long long at, std::string_view rest, std::string& why);
    void resolve_action(Thread& th, std::string_view rest);
    Unblocker unblocker_of(const Thread& th, const Call& c) const;
    void open_handler(Thread& th, int n, long long at, SignalSet saved);
    void leave_handler(Thread& th, long long at);
    bool on_sigreturn(Thread&, const Call&, std::string&);
    bool on_sigprocmask(Thread&, const Call&, std::string&);
    bool on_sigaction(Thread&, const Call&, std::string&);

    // reader_calls.cpp
    void sent(Thread& th, Instant& arrival, int n, std::string_view info);
    void take(Thread& th, int n, long long at, std::string_view info, const std::string& how);
    bool on_itimer(Thread&, const Call&, std::string&);
    bool on_timer_create(Thread&, const Call&, std::string&);
    bool on_fd_timer(Thread&, const Call&, std::string&);
    bool on_timerfd_create(Thread&, const Call&, std::string&);
    bool on_signalfd(Thread&, const Call&, std::string&);
    bool on_close(Thread&, const Call&, std::string&);
    bool on_sleep(Thread&, const Call&, std::string&);
    bool on_wait(Thread&, const Call&, std::string&);
    bool on_sigwait(Thread&, const Call&, std::string&);
    bool on_child_wait(Thread&, const Call&, std::string&);
    bool on_read(Thread&, const Call&, std::string&);
    bool on_write(Thread&, const Call&, std::string&);
    bool on_send(Thread&, const Call&, std::string&);

    Timeline& t_;
    Jumps& jumps_;
    std::optional<long long> start_;
    int number_ = 0;  // the line being read
    std::map<long, Thread> threads_;
    std::vector<ProcessState> processes_;
    std::map<std::tuple<int, int, int>, int> tracks_;  // process, thread, depth
    std::map<long, std::pair<long, bool>> children_;   // child's id: the thread that made it, and whether a thread
    Sends sends_;
    std::map<long, Exit> exits_;  // by process id
    std::map<long, StopSeen> stops_;  // by process id
    std::string exec_failure_;
};

}  // namespace timeline::reading
