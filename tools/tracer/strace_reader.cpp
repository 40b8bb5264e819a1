// Reading strace's trace of a run into its timeline (timeline.h).
#include "timeline.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace timeline {

namespace {

using SignalSet = std::bitset<NSIG>;  // signals 1 to 64, by number

// "[INT QUIT]", "~[KILL STOP]", "[]"; nullopt for NULL or an address.
std::optional<SignalSet> signal_set(std::string_view s)
{
    bool complement = s.starts_with("~");
    if (complement)
        s.remove_prefix(1);
    if (!s.starts_with("[") || !s.ends_with("]"))
        return std::nullopt;
    s = s.substr(1, s.size() - 2);
    SignalSet set;
    while (!s.empty()) {
        size_t space = s.find(' ');
        if (int n = signal_number(s.substr(0, space)))
            set.set(n);
        s = space == std::string_view::npos ? std::string_view{} : s.substr(space + 1);
    }
    if (complement) {
        set.flip();
        set.reset(0);
    }
    return set;
}

// The first stop character at the top level of text from `from` on: outside
// quoted strings and outside the brackets opened after `from`; a closing bracket
// that closes none of those counts as top level. npos if there is none.
size_t top_level(std::string_view text, size_t from, char stop)
{
    int depth = 0;
    bool quoted = false;
    for (size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{' || c == '[' || c == '(') {
            ++depth;
        } else if (depth == 0 && c == stop) {
            return i;
        } else if (c == '}' || c == ']' || c == ')') {
            --depth;
        }
    }
    return std::string_view::npos;
}

// The top-level arguments of a call, split at commas outside quotes and brackets.
std::vector<std::string_view> split_args(std::string_view args)
{
    std::vector<std::string_view> out;
    size_t from = 0;
    for (size_t comma; (comma = top_level(args, from, ',')) != std::string_view::npos;) {
        out.push_back(args.substr(from, comma - from));
        from = comma + 2 <= args.size() && args[comma + 1] == ' ' ? comma + 2 : comma + 1;
    }
    if (from < args.size())
        out.push_back(args.substr(from));
    return out;
}

// The value of field=value inside a {...} argument, up to the next top-level comma.
std::string_view field(std::string_view braces, std::string_view name)
{
    if (braces.starts_with("{") && braces.ends_with("}"))
        braces = braces.substr(1, braces.size() - 2);
    for (auto part : split_args(braces))
        if (part.starts_with(name) && part.size() > name.size() && part[name.size()] == '=')
            return part.substr(name.size() + 1);
    return {};
}

long long number(std::string_view s)
{
    long long n = 0;
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
}

// {tv_sec=2, tv_nsec=0} or {tv_sec=0, tv_usec=200000}, in microseconds.
long long micros(std::string_view timespec)
{
    long long us = number(field(timespec, "tv_sec")) * 1000000;
    if (auto ns = field(timespec, "tv_nsec"); !ns.empty())
        return us + number(ns) / 1000;
    return us + number(field(timespec, "tv_usec"));
}

// A little-endian number from bytes k.. of b; nullopt where strace did not show them.
std::optional<long long> bytes_number(const std::string& b, size_t k, size_t n)
{
    if (b.size() < k + n)
        return std::nullopt;
    unsigned long long v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= static_cast<unsigned long long>(static_cast<unsigned char>(b[k + i])) << (8 * i);
    return n == 4 ? static_cast<long long>(static_cast<int>(v)) : static_cast<long long>(v);
}

// si_code's name, as strace shows it in a siginfo, from the number a signalfd gives.
std::string code_name(long long code)
{
    switch (code) {
    case 0x80: return "SI_KERNEL";
    case 0: return "SI_USER";
    case -1: return "SI_QUEUE";
    case -2: return "SI_TIMER";
    case -4: return "SI_ASYNCIO";
    case -6: return "SI_TKILL";
    default: return std::to_string(code);
    }
}

// One call, its two halves joined if strace split it.
struct Call {
    std::string name;
    std::string args;    // between the parentheses
    std::string result;  // "0", "-1 EINTR (...)", "? ERESTARTSYS (...)"
    long long at = 0, took = 0;
    bool cut_by_exit = false;  // "<... resumed> <unfinished ...>) = ?"
};

struct Handler {
    bool installed = false;  // false: default action or ignored
    SignalSet blocks;        // while it runs
    bool once = false;       // SA_RESETHAND
};
using Handlers = std::array<Handler, NSIG>;

// Signals the kernel delivers whatever the mask says: those that cannot be
// blocked, and the faults a thread's own instruction raises.
bool never_held(int n)
{
    return n == SIGKILL || n == SIGSTOP || n == SIGSEGV || n == SIGBUS || n == SIGILL || n == SIGFPE ||
           n == SIGTRAP || n == SIGSYS;
}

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
    std::optional<size_t> cut;  // the span the event before this one cut short
    std::optional<size_t> stop;  // a job-control stop it is in
    std::optional<std::pair<long long, std::string>> unfinished;  // at, "name(args"
};

// A signal sent by a call in the trace, until a delivery or a taking shows it arrived.
struct Send {
    int sig = 0;
    long from_pid = 0;  // the sending process
    long target = 0;    // a process, or a thread for tgkill; 0 or less: a group
    bool to_thread = false;
    long long at = 0;
    int track = 0;
    std::string by;  // "the SIGTSTP handler's tgkill", "4243's kill"
    bool arrived = false;
};

struct Exit {
    long long at = 0;
    int track = 0;
    std::string label;
};

// Handlers run in a first reading that never returned, each with the first
// sigprocmask that set its whole mask: a siglongjmp out of it. Line numbers.
struct Jumps {
    std::map<int, int> first_setmask;  // by the delivery's line
    std::set<int> returned;            // deliveries whose handler returned
    std::set<int> at;                  // the lines a second reading leaves a handler at
};

// A wait that returns at once lets in what was pending; one that waited let in what
// came meanwhile. Too close to tell, it says nothing of a hold.
constexpr long long at_once = 200;
// A signal pending as a call unblocks it is delivered as the call returns: strace
// shows the delivery this soon after (ptrace's own delay). One later came later.
constexpr long long delivery_delay = 1000;

class Reader {
public:
    Reader(Timeline& t, Jumps& jumps) : t_(t), jumps_(jumps) {}
    bool line(std::string_view text, int line_number, std::string& why);
    void finish();
    bool stopped() const
    {
        return std::any_of(threads_.begin(), threads_.end(), [](const auto& th) { return th.second.stop.has_value(); });
    }
    bool started() const { return !processes_.empty() && processes_[0].started; }
    const std::string& exec_failure() const { return exec_failure_; }

private:
    using CallReader = bool (Reader::*)(Thread&, const Call&, std::string&);
    static const std::map<std::string_view, CallReader> calls_;

    bool call(Thread& th, const Call& c, std::string& why);
    bool delivery(Thread& th, long long at, std::string_view rest, std::string& why);
    void ended(Thread& th, long long at, std::string_view how);
    Thread& thread_of(long tid, long long at);
    int track(const Thread& th, int depth);
    int depth(const Thread& th) const { return static_cast<int>(th.open.size()); }
    int here(const Thread& th) { return track(th, depth(th)); }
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
    void note(long long at) { t_.end = std::max(t_.end, at); }
    ProcessState& process(const Thread& th) { return processes_[static_cast<size_t>(th.process)]; }
    std::string who(const Thread& th) const;
    void open_handler(Thread& th, int n, long long at, SignalSet saved);
    void leave_handler(Thread& th, long long at);
    void sent(Thread& th, Instant& arrival, int n, std::string_view info);
    void take(Thread& th, int n, long long at, std::string_view info, const std::string& how);

    bool on_sigreturn(Thread&, const Call&, std::string&);
    bool on_execve(Thread&, const Call&, std::string&);
    bool on_clone(Thread&, const Call&, std::string&);
    bool on_sigprocmask(Thread&, const Call&, std::string&);
    bool on_sigaction(Thread&, const Call&, std::string&);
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
    std::vector<Send> sends_;
    std::map<long, Exit> exits_;  // by process id
    std::string exec_failure_;
};

const std::map<std::string_view, Reader::CallReader> Reader::calls_ = {
    {"rt_sigreturn", &Reader::on_sigreturn},
    {"execve", &Reader::on_execve},
    {"clone", &Reader::on_clone},
    {"clone3", &Reader::on_clone},
    {"fork", &Reader::on_clone},
    {"vfork", &Reader::on_clone},
    {"rt_sigprocmask", &Reader::on_sigprocmask},
    {"rt_sigaction", &Reader::on_sigaction},
    {"setitimer", &Reader::on_itimer},
    {"alarm", &Reader::on_itimer},
    {"timer_create", &Reader::on_timer_create},
    {"timer_settime", &Reader::on_fd_timer},
    {"timer_delete", &Reader::on_fd_timer},
    {"timerfd_settime", &Reader::on_fd_timer},
    {"timerfd_create", &Reader::on_timerfd_create},
    {"signalfd", &Reader::on_signalfd},
    {"signalfd4", &Reader::on_signalfd},
    {"close", &Reader::on_close},
    {"nanosleep", &Reader::on_sleep},
    {"clock_nanosleep", &Reader::on_sleep},
    {"pause", &Reader::on_wait},
    {"rt_sigsuspend", &Reader::on_wait},
    {"ppoll", &Reader::on_wait},
    {"pselect6", &Reader::on_wait},
    {"epoll_pwait", &Reader::on_wait},
    {"epoll_pwait2", &Reader::on_wait},
    {"rt_sigtimedwait", &Reader::on_sigwait},
    {"wait4", &Reader::on_child_wait},
    {"waitid", &Reader::on_child_wait},
    {"read", &Reader::on_read},
    {"write", &Reader::on_write},
    {"kill", &Reader::on_send},
    {"tkill", &Reader::on_send},
    {"tgkill", &Reader::on_send},
    {"rt_sigqueueinfo", &Reader::on_send},
    {"rt_tgsigqueueinfo", &Reader::on_send},
};

int Reader::track(const Thread& th, int depth)
{
    auto [it, added] = tracks_.try_emplace({th.process, th.index, depth}, static_cast<int>(t_.tracks.size()));
    if (added)
        t_.tracks.push_back({"", th.index, depth, th.process});
    return it->second;
}

std::string Reader::who(const Thread& th) const
{
    if (!th.open.empty())
        return "the " + t_.spans[th.open.back().span].signal + " handler";
    return th.index == 0 ? "the main flow" : "the helper thread";
}

// A thread by its id, made where it first shows: a thread of the process that
// made it, or a process of its own, with the mask (and the handlers) it was made with.
Thread& Reader::thread_of(long tid, long long at)
{
    auto found = threads_.find(tid);
    if (found != threads_.end())
        return found->second;
    Thread th;
    th.tid = tid;
    // Its maker: a clone that returned its id, or one still unfinished as it shows.
    const Thread* maker = nullptr;
    bool is_thread = false;
    if (auto c = children_.find(tid); c != children_.end() && threads_.count(c->second.first)) {
        maker = &threads_.at(c->second.first);
        is_thread = c->second.second;
    } else {
        for (const auto& [id, other] : threads_)
            if (other.unfinished && (other.unfinished->second.starts_with("clone") ||
                                     other.unfinished->second.starts_with("fork") ||
                                     other.unfinished->second.starts_with("vfork"))) {
                maker = &other;
                is_thread = other.unfinished->second.find("CLONE_THREAD") != std::string::npos;
            }
    }
    if (!maker && processes_.empty()) {
        processes_.push_back({.index = 0, .pid = tid});
    } else if (!maker || is_thread) {
        // With no clone seen to make it (a trace cut short before it), a thread of the program's.
        th.process = maker ? maker->process : 0;
        th.index = static_cast<int>(std::count_if(threads_.begin(), threads_.end(),
                                                  [&](const auto& o) { return o.second.process == th.process; }));
        if (maker)
            th.mask = maker->mask;
    } else {
        const ProcessState& parent = processes_[static_cast<size_t>(maker->process)];
        ProcessState child{.index = static_cast<int>(processes_.size()), .pid = tid, .name = parent.name,
                           .handlers = std::make_shared<Handlers>(*parent.handlers), .fds = parent.fds,
                           .timer_signals = {}, .started = true};
        processes_.push_back(std::move(child));
        th.process = processes_.back().index;
        th.mask = maker->mask;
        // Made inside a handler, it runs on in that handler till it returns.
        std::vector<Open> inside = maker->open;
        Thread& made = threads_.emplace(tid, std::move(th)).first->second;
        for (const Open& o : inside) {
            const Span& theirs = t_.spans[o.span];
            made.open.push_back({t_.spans.size(), o.saved, o.line});
            t_.spans.push_back({.kind = Kind::handler, .track = track(made, depth(made)), .label = theirs.label,
                                .start = at, .end = at, .signal = theirs.signal});
        }
        return made;
    }
    return threads_.emplace(tid, std::move(th)).first->second;
}

bool Reader::line(std::string_view text, int line_number, std::string& why)
{
    number_ = line_number;
    // "PID SECONDS.MICROS rest" (strace -f -o FILE), or no pid at all.
    long pid = 0;
    size_t space = text.find(' ');
    std::string_view first = text.substr(0, space);
    if (space != std::string_view::npos && first.find('.') == std::string_view::npos) {
        if (std::from_chars(first.data(), first.data() + first.size(), pid).ec != std::errc{})
            return why = "no process id", false;
        text.remove_prefix(space + 1);
    }
    // strace pads the process id to a column.
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    space = text.find(' ');
    std::string_view stamp = text.substr(0, space);
    size_t dot = stamp.find('.');
    if (space == std::string_view::npos || dot == std::string_view::npos || stamp.size() - dot != 7)
        return why = "no time stamp (strace -ttt)", false;
    long long at = number(stamp.substr(0, dot)) * 1000000 + number(stamp.substr(dot + 1));
    std::string_view rest = text.substr(space + 1);
    if (!start_) {
        start_ = at;
        t_.epoch = at;
    }
    at -= *start_;
    note(at);

    Thread& th = thread_of(pid, at);
    if (th.stop && !rest.starts_with("--- stopped by ")) {
        // Its first line since it stopped: it was continued.
        t_.spans[*th.stop].end = at;
        th.stop.reset();
    }

    if (rest.starts_with("--- "))
        return delivery(th, at, rest.substr(4), why);
    if (rest.starts_with("+++ ")) {
        ended(th, at, rest.substr(4));
        return true;
    }

    std::string joined;
    long long called = at;
    if (rest.starts_with("<... ")) {
        size_t resumed = rest.find(" resumed>");
        if (!th.unfinished || resumed == std::string_view::npos)
            return why = "a resumed call that never started", false;
        called = th.unfinished->first;
        joined = th.unfinished->second + std::string(rest.substr(resumed + 9));
        th.unfinished.reset();
    } else {
        joined = std::string(rest);
    }
    const std::string unfinished = " <unfinished ...>";
    if (joined.ends_with(unfinished)) {
        if (th.unfinished)
            return why = "two unfinished calls on one thread", false;
        th.unfinished = {{called, joined.substr(0, joined.size() - unfinished.size())}};
        return true;
    }

    Call c;
    c.at = called;
    size_t open = joined.find('(');
    if (open == std::string::npos)
        return why = "not a call", false;
    c.name = joined.substr(0, open);
    size_t close = top_level(joined, open + 1, ')');  // the matching parenthesis
    if (close == std::string::npos)
        return why = "a call without its closing parenthesis", false;
    c.args = joined.substr(open + 1, close - open - 1);
    if (c.args.ends_with(unfinished)) {  // cut by the program's end: "<... resumed> <unfinished ...>) = ?"
        c.args.erase(c.args.size() - unfinished.size());
        c.cut_by_exit = true;
    }
    if (c.args.starts_with(" <unfinished ...>")) {
        c.args.erase(0, unfinished.size());
        c.cut_by_exit = true;
    }
    std::string_view after = std::string_view(joined).substr(close + 1);
    size_t eq = after.find("= ");
    if (eq == std::string_view::npos)
        return why = "a call without its result", false;
    std::string_view result = after.substr(eq + 2);
    if (result.ends_with(">")) {
        size_t lt = result.rfind(" <");
        std::string_view took = result.substr(lt + 2, result.size() - lt - 3);
        size_t d = took.find('.');
        if (lt == std::string_view::npos || d == std::string_view::npos)
            return why = "a call whose time is unreadable", false;
        std::string micro(took.substr(d + 1, 6));
        micro.resize(6, '0');
        c.took = number(took.substr(0, d)) * 1000000 + number(micro);
        result = result.substr(0, lt);
    }
    c.result = std::string(result);
    note(c.at + c.took);
    return call(th, c, why);
}

// A timer's signal: ITIMER_REAL's, ITIMER_VIRTUAL's, ITIMER_PROF's (from the kernel), or a timer_create timer's.
std::string timer_of(int n, const std::string& code, std::string_view rest)
{
    if (code == "SI_TIMER") {
        size_t id = rest.find("si_timerid=");
        return id == std::string_view::npos ? "a timer" : "timer " + std::to_string(number(rest.substr(id + 11)));
    }
    if (code != "SI_KERNEL" && !code.empty())
        return "-";
    return n == SIGALRM ? "" : n == SIGVTALRM ? "virtual timer" : n == SIGPROF ? "profiling timer" : "-";
}

bool Reader::delivery(Thread& th, long long at, std::string_view rest, std::string& why)
{
    if (rest.starts_with("stopped by ")) {  // "--- stopped by SIGTSTP ---"
        std::string sig(rest.substr(11, rest.find(' ', 11) - 11));
        if (!th.stop)
            th.stop = span(th, {.kind = Kind::stop, .label = "stopped by " + sig, .start = at, .end = at, .signal = sig});
        return true;
    }
    std::string sig(rest.substr(0, rest.find(' ')));
    int n = signal_number(sig);
    if (n == 0)
        return why = "an unknown signal " + sig, false;
    // What the reader has followed of the mask must let this signal in; if it
    // does not, the reader has misread a call, or a call it does not follow
    // changed the mask, and its picture would be wrong.
    SignalSet mask = th.window.value_or(th.mask);
    if (mask.test(n) && !never_held(n))
        return why = sig + " delivered while the signal mask the reader followed blocks it (a call it does not "
                           "follow changed the mask, or it misread one)", false;
    if (th.cut) {
        t_.spans[*th.cut].cut_by = sig;
        th.cut.reset();
    }
    Instant i{.kind = Kind::signal, .label = sig, .at = at, .signal = sig};
    if (size_t code = rest.find("si_code="); code != std::string_view::npos)
        i.code = std::string(rest.substr(code + 8, rest.find_first_of(",}", code) - code - 8));
    if (std::string timer = timer_of(n, i.code, rest); timer != "-") {
        i.kind = Kind::tick;
        i.timer = timer;
    }
    // A signal pending as a call unblocks it comes in as that call returns; one that
    // comes later came later.
    if (th.just_unblocked.test(n) && at - th.unblocker.done < delivery_delay) {
        i.held_by = th.unblocker.who;
        i.let_in_by = th.unblocker.call;
        i.let_in_at = th.unblocker.at;
    } else if (th.window && th.window_at_once && th.mask.test(n)) {
        // Blocked till a wait that returned at once let it in: it was pending.
        i.held_by = th.unblocker.who;
        i.let_in_by = th.window_call;
        i.let_in_at = th.unblocker.at;
    }
    th.window.reset();
    sent(th, i, n, rest);
    i.label = delivery_label(i);
    instant(th, std::move(i));
    th.just_unblocked.reset();
    Handler& h = (*process(th).handlers)[static_cast<size_t>(n)];
    if (!h.installed)
        return true;  // its default action: strace's next line says what it did
    SignalSet saved = th.mask;
    th.mask = mask | h.blocks;
    open_handler(th, n, at, saved);
    if (h.once)
        h = Handler{};
    return true;
}

void Reader::open_handler(Thread& th, int n, long long at, SignalSet saved)
{
    std::string sig = signal_name(n);
    int below = track(th, depth(th) + 1);
    th.open.push_back({t_.spans.size(), saved, number_});
    t_.spans.push_back({.kind = Kind::handler, .track = below, .label = sig, .start = at, .end = at, .signal = sig});
}

void Reader::leave_handler(Thread& th, long long at)
{
    const Open& o = th.open.back();
    t_.spans[o.span].end = at;
    jumps_.returned.insert(o.line);
    th.open.pop_back();
}

// Where a signal that arrived came from: a send in the trace (kill, tgkill...), a
// child's end (SIGCHLD), or a process outside the trace.
void Reader::sent(Thread& th, Instant& arrival, int n, std::string_view info)
{
    long from = 0;
    if (size_t p = info.find("si_pid="); p != std::string_view::npos)
        from = static_cast<long>(number(info.substr(p + 7)));
    const std::string& code = arrival.code;
    if (n == SIGCHLD && code.starts_with("CLD_")) {
        if (auto e = exits_.find(from); e != exits_.end() && (code == "CLD_EXITED" || code == "CLD_KILLED" ||
                                                              code == "CLD_DUMPED")) {
            arrival.raised_at = e->second.at;
            arrival.raised_on = e->second.track;
            arrival.raised_by = "raised by the end of " + std::to_string(from);
        }
        return;
    }
    // Sent by a call (kill, tgkill; sigqueue with a code of the sender's own), not by the kernel.
    if (!code.starts_with("SI_") || code == "SI_KERNEL" || code == "SI_TIMER" || code == "SI_SIGIO")
        return;
    const long pid = process(th).pid;
    Send* first = nullptr;
    for (auto& s : sends_) {
        bool to_us = s.to_thread ? s.target == th.tid : s.target == pid || s.target <= 0;
        if (s.arrived || s.sig != n || s.from_pid != from || !to_us)
            continue;
        if (!first)
            first = &s;
        else if (n < SIGRTMIN)
            s.arrived = true;  // sent again while pending: one signal
    }
    if (first) {
        first->arrived = true;
        arrival.raised_at = first->at;
        arrival.raised_on = first->track;
        arrival.raised_by = first->by;
    } else if (from > 0 && !std::any_of(processes_.begin(), processes_.end(), [&](const auto& p) { return p.pid == from; })) {
        arrival.raised_by = "sent by process " + std::to_string(from) + ", outside the trace";
    }
}

void Reader::ended(Thread& th, long long at, std::string_view how)
{
    // "exited with 0 +++", "killed by SIGQUIT (core dumped) +++"
    if (th.index == 0) {
        Instant i{.kind = Kind::exit, .at = at};
        std::string_view text = how.substr(0, how.find(" +++"));
        i.label = std::string(text);
        if (text.starts_with("killed by "))
            i.signal = std::string(text.substr(10, text.find(' ', 10) - 10));
        exits_[process(th).pid] = {at, here(th), i.label};
        instant(th, std::move(i));
    }
    for (const Open& o : th.open)
        t_.spans[o.span].end = at;
    th.open.clear();
    if (th.stop) {
        t_.spans[*th.stop].end = at;
        th.stop.reset();
    }
}

bool Reader::call(Thread& th, const Call& c, std::string& why)
{
    bool interrupted = c.result.starts_with("? ERESTART") || c.result.starts_with("-1 EINTR");
    SignalSet was = th.mask;
    th.window.reset();
    th.cut.reset();
    size_t spans_before = t_.spans.size();
    Unblocker unblocker{who(th), "sigprocmask", c.at, c.at + c.took};
    if (c.name == "rt_sigreturn")
        unblocker.call = "rt_sigreturn";
    else if (c.name == "rt_sigprocmask" && jumps_.at.count(number_))
        unblocker.call = "siglongjmp";
    if (auto reader = calls_.find(c.name); reader != calls_.end() && !(this->*(reader->second))(th, c, why))
        return false;
    if (interrupted && t_.spans.size() > spans_before)
        th.cut = t_.spans.size() - 1;
    th.just_unblocked = was & ~th.mask;
    th.unblocker = unblocker;
    return true;
}

bool Reader::on_sigreturn(Thread& th, const Call& c, std::string& why)
{
    if (th.open.empty())
        return why = "rt_sigreturn outside any handler", false;
    leave_handler(th, c.at + c.took);
    if (auto m = signal_set(field(split_args(c.args).at(0), "mask")))
        th.mask = *m;
    return true;
}

bool Reader::on_execve(Thread& th, const Call& c, std::string&)
{
    ProcessState& p = process(th);
    if (c.result != "0") {
        if (!p.started && exec_failure_.empty() && p.index == 0) {
            size_t open = c.result.find('(');
            exec_failure_ = open == std::string::npos ? c.result : c.result.substr(open + 1, c.result.rfind(')') - open - 1);
        }
        return true;
    }
    // Another program in this process: its caught signals go back to their default,
    // its descriptors marked close-on-exec close.
    if (p.started)
        for (auto& h : *p.handlers)
            if (h.installed)
                h = Handler{};
    std::erase_if(p.fds, [](const auto& fd) { return fd.second.cloexec; });
    p.timer_signals.clear();
    p.started = true;
    std::string_view path = split_args(c.args).at(0);
    path = path.substr(1, path.rfind('"') - 1);
    p.name = std::string(path.substr(path.rfind('/') + 1));
    if (th.process == 0)
        exec_failure_.clear();
    return true;
}

bool Reader::on_clone(Thread& th, const Call& c, std::string&)
{
    long child = static_cast<long>(number(c.result));
    if (child > 0)
        children_[child] = {th.tid, (c.name == "clone" || c.name == "clone3") &&
                                        c.args.find("CLONE_THREAD") != std::string::npos};
    return true;
}

bool Reader::on_sigprocmask(Thread& th, const Call& c, std::string&)
{
    if (c.result != "0")
        return true;
    auto args = split_args(c.args);
    auto set = signal_set(args.at(1));
    if (set && args[0] == "SIG_BLOCK")
        th.mask |= *set;
    else if (set && args[0] == "SIG_UNBLOCK")
        th.mask &= ~*set;
    else if (set && args[0] == "SIG_SETMASK")
        th.mask = *set;
    if (!set || args[0] != "SIG_SETMASK" || th.open.empty())
        return true;
    // A handler that sets its whole mask and never returns left by siglongjmp here.
    jumps_.first_setmask.try_emplace(th.open.back().line, number_);
    if (jumps_.at.count(number_)) {
        t_.spans[th.open.back().span].left_by = "siglongjmp";
        leave_handler(th, c.at + c.took);
    }
    return true;
}

bool Reader::on_sigaction(Thread& th, const Call& c, std::string&)
{
    auto args = split_args(c.args);
    int n = signal_number(args.at(0));
    std::string_view act = args.size() > 1 ? args[1] : std::string_view{};
    if (n <= 0 || !act.starts_with("{") || c.result != "0")
        return true;
    std::string_view handler = field(act, "sa_handler");
    std::string_view flags = field(act, "sa_flags");
    Handler& h = (*process(th).handlers)[static_cast<size_t>(n)];
    h.installed = handler != "SIG_DFL" && handler != "SIG_IGN";
    h.blocks = signal_set(field(act, "sa_mask")).value_or(SignalSet{});
    if (flags.find("SA_NODEFER") == std::string_view::npos)
        h.blocks.set(static_cast<size_t>(n));
    h.once = flags.find("SA_RESETHAND") != std::string_view::npos;
    return true;
}

// "timer every 500 ms", "virtual timer off", "timer 0 once, in 2 ms".
std::string timer_label(const Instant& i)
{
    std::string name = i.timer.empty() ? "timer" : i.timer;
    return name + " " + (i.value != 0 && i.interval == i.value ? "every " : "") + timer_period(i);
}

bool Reader::on_itimer(Thread& th, const Call& c, std::string&)
{
    auto args = split_args(c.args);
    Instant i{.kind = Kind::timer, .at = c.at};
    if (c.name == "alarm") {
        i.value = number(args.at(0)) * 1000000;
    } else {
        const std::string_view which = args.at(0);
        if (which != "ITIMER_REAL")
            i.timer = which == "ITIMER_VIRTUAL" ? "virtual timer" : "profiling timer";
        i.interval = micros(field(args.at(1), "it_interval"));
        i.value = micros(field(args[1], "it_value"));
    }
    i.label = timer_label(i);
    instant(th, std::move(i));
    return true;
}

bool Reader::on_timer_create(Thread& th, const Call& c, std::string&)
{
    auto args = split_args(c.args);
    if (c.result != "0" || args.size() < 3)
        return true;
    std::string_view id = args[2];  // "[0]"
    std::string_view event = args[1];
    int sig = event == "NULL" ? SIGALRM : field(event, "sigev_notify") == "SIGEV_NONE" ? 0 : signal_number(field(event, "sigev_signo"));
    process(th).timer_signals[static_cast<long>(number(id.substr(1)))] = sig;
    return true;
}

// timer_settime, timer_delete, timerfd_settime.
bool Reader::on_fd_timer(Thread& th, const Call& c, std::string&)
{
    auto args = split_args(c.args);
    if (c.result != "0" || args.empty())
        return true;
    Instant i{.kind = Kind::timer, .at = c.at};
    i.timer = (c.name == "timerfd_settime" ? "timerfd " : "timer ") + std::string(args[0]);
    if (c.name != "timer_delete" && args.size() > 2) {
        i.interval = micros(field(args[2], "it_interval"));
        i.value = micros(field(args[2], "it_value"));
    }
    i.label = c.name == "timer_delete" ? i.timer + " deleted" : timer_label(i);
    instant(th, std::move(i));
    return true;
}

bool Reader::on_timerfd_create(Thread& th, const Call& c, std::string&)
{
    if (long fd = static_cast<long>(number(c.result)); fd >= 0 && c.result != "-1" && !c.result.starts_with("-"))
        process(th).fds[fd] = {.signals = false, .cloexec = c.args.find("TFD_CLOEXEC") != std::string::npos};
    return true;
}

bool Reader::on_signalfd(Thread& th, const Call& c, std::string&)
{
    if (!c.result.starts_with("-"))
        process(th).fds[static_cast<long>(number(c.result))] = {.signals = true,
                                                                 .cloexec = c.args.find("SFD_CLOEXEC") != std::string::npos};
    return true;
}

bool Reader::on_close(Thread& th, const Call& c, std::string&)
{
    if (c.result == "0")
        process(th).fds.erase(static_cast<long>(number(c.args)));
    return true;
}

bool Reader::on_sleep(Thread& th, const Call& c, std::string&)
{
    bool interrupted = c.result.starts_with("? ERESTART") || c.result.starts_with("-1 EINTR");
    auto args = split_args(c.args);
    Span s{.kind = Kind::sleep, .start = c.at, .end = c.at + c.took,
           .asked = micros(args.at(c.name == "nanosleep" ? 0 : 2)), .cut_short = interrupted};
    s.label = "sleep " + seconds_text(s.asked);
    if (interrupted)
        s.label += ", cut short at " + seconds_text(c.took);
    span(th, std::move(s));
    return true;
}

bool Reader::on_wait(Thread& th, const Call& c, std::string&)
{
    bool interrupted = c.result.starts_with("? ERESTART") || c.result.starts_with("-1 EINTR");
    auto args = split_args(c.args);
    auto arg = [&](size_t k) { return k < args.size() ? args[k] : std::string_view{}; };
    // Where each wait has its timeout and the mask it waits under.
    std::string_view timeout = c.name == "ppoll" ? arg(2) : c.name == "pselect6" ? arg(4)
                               : c.name == "epoll_pwait2"                      ? arg(3)
                                                                               : std::string_view{};
    std::string_view mask = c.name == "rt_sigsuspend" ? arg(0)
                            : c.name == "ppoll"       ? arg(3)
                            : c.name == "pselect6"    ? field(arg(5), "sigmask")
                            : c.name == "epoll_pwait" || c.name == "epoll_pwait2" ? arg(4)
                                                                                  : std::string_view{};
    std::string name = c.name == "rt_sigsuspend" ? "sigsuspend" : c.name == "pselect6" ? "pselect" : c.name;
    if (interrupted) {
        th.window = signal_set(mask);
        th.window_at_once = c.took < at_once;
        th.window_call = name;
    }
    bool no_wait = (!timeout.empty() && timeout != "NULL" && micros(timeout) == 0) ||
                   (c.name == "epoll_pwait" && arg(3) == "0");
    if (!no_wait)
        span(th, {.kind = Kind::wait, .label = name, .start = c.at, .end = c.at + c.took, .cut_short = interrupted});
    return true;
}

// A signal taken without a delivery: where it came from, as for a delivery.
void Reader::take(Thread& th, int n, long long at, std::string_view info, const std::string& how)
{
    Instant i{.kind = Kind::taken, .label = "takes " + signal_name(n) + " (" + how + ")", .at = at,
              .signal = signal_name(n)};
    if (size_t code = info.find("si_code="); code != std::string_view::npos)
        i.code = std::string(info.substr(code + 8, info.find_first_of(",}", code) - code - 8));
    sent(th, i, n, info);
    instant(th, std::move(i));
}

bool Reader::on_sigwait(Thread& th, const Call& c, std::string&)
{
    bool interrupted = c.result.starts_with("? ERESTART") || c.result.starts_with("-1 EINTR");
    auto args = split_args(c.args);
    // sigwait and sigwaitinfo wait without a timeout; strace sees rt_sigtimedwait for all three.
    bool timed = args.size() > 2 && args[2] != "NULL";
    std::string name = timed ? "sigtimedwait" : "sigwait";
    if (c.result.starts_with("-1 EAGAIN"))
        name += ", timed out";
    if (!timed || micros(args[2]) > 0)
        span(th, {.kind = Kind::wait, .label = name, .start = c.at, .end = c.at + c.took, .cut_short = interrupted});
    size_t open = c.result.find('(');
    if (int n = open == std::string::npos ? 0 : signal_number(c.result.substr(open + 1, c.result.find(')') - open - 1)))
        take(th, n, c.at + c.took, args.size() > 1 ? args[1] : std::string_view{}, name);
    return true;
}

bool Reader::on_child_wait(Thread& th, const Call& c, std::string&)
{
    bool interrupted = c.result.starts_with("? ERESTART") || c.result.starts_with("-1 EINTR");
    bool no_hang = c.args.find("WNOHANG") != std::string::npos;
    if (!no_hang)
        span(th, {.kind = Kind::wait, .label = c.name, .start = c.at, .end = c.at + c.took, .cut_short = interrupted});
    long child = static_cast<long>(number(c.result));
    if (c.name == "waitid" && c.result == "0") {
        std::string_view info = split_args(c.args).size() > 2 ? split_args(c.args)[2] : std::string_view{};
        child = static_cast<long>(number(field(info, "si_pid")));
    }
    if (child <= 0 || c.args.find("WIFSTOPPED") != std::string::npos || c.args.find("CLD_STOPPED") != std::string::npos)
        return true;
    Instant i{.kind = Kind::reap, .label = "reaps " + std::to_string(child), .at = c.at + c.took};
    if (auto e = exits_.find(child); e != exits_.end()) {
        i.label += " (" + e->second.label + ")";
        i.raised_at = e->second.at;
        i.raised_on = e->second.track;
    }
    instant(th, std::move(i));
    return true;
}

bool Reader::on_read(Thread& th, const Call& c, std::string&)
{
    bool interrupted = c.result.starts_with("? ERESTART") || c.result.starts_with("-1 EINTR");
    auto args = split_args(c.args);
    long fd = static_cast<long>(number(args.at(0)));
    long long got = c.result.starts_with("-") || c.result.starts_with("?") ? 0 : number(c.result);
    long long done = c.at + c.took;
    auto found = process(th).fds.find(fd);
    if (found != process(th).fds.end()) {
        std::string bytes = args.size() > 1 ? strace_bytes(args[1]) : "";
        std::string name = (found->second.signals ? "signalfd " : "timerfd ") + std::to_string(fd);
        span(th, {.kind = Kind::wait, .label = "read " + name, .start = c.at, .end = done, .cut_short = interrupted});
        if (got <= 0)
            return true;
        if (!found->second.signals) {
            auto expiries = bytes_number(bytes, 0, 8);
            std::string count = expiries ? std::to_string(*expiries) + (*expiries == 1 ? " expiry" : " expiries") : "expiries";
            instant(th, {.kind = Kind::tick, .label = name + ": " + count, .at = done, .timer = name});
            return true;
        }
        // struct signalfd_siginfo: the signal's number first, its si_code at byte 8, the sender at 12.
        for (long long k = 0; k < got / 128; ++k) {
            auto signo = bytes_number(bytes, static_cast<size_t>(k * 128), 4);
            if (!signo) {
                instant(th, {.kind = Kind::taken, .label = "takes " + std::to_string(got / 128 - k) + " more (" + name + ")",
                             .at = done});
                break;
            }
            auto code = bytes_number(bytes, static_cast<size_t>(k * 128 + 8), 4);
            std::string info = code ? "si_code=" + code_name(*code) + "}" : "";
            if (auto pid = bytes_number(bytes, static_cast<size_t>(k * 128 + 12), 4))
                info = "si_pid=" + std::to_string(*pid) + ", " + info;
            take(th, static_cast<int>(*signo), done, info, name);
        }
        return true;
    }
    if (fd != 0)
        return true;
    span(th, {.kind = Kind::read, .label = "read", .start = c.at, .end = done, .cut_short = interrupted});
    if (got > 0 && args.size() > 1 && args[1].starts_with("\"")) {
        std::string inner(args[1].substr(1, args[1].size() - 2));
        std::string label = inner.ends_with("\\n") && inner.size() > 2 ? "line '" + inner.substr(0, inner.size() - 2) + "'"
                            : got == 1 || inner == "\\n"                ? "key '" + inner + "'"
                                                                        : "input '" + inner + "'";
        instant(th, {.kind = Kind::key, .label = label, .at = done, .text = std::string(args[1])});
    }
    return true;
}

bool Reader::on_write(Thread& th, const Call& c, std::string&)
{
    auto args = split_args(c.args);
    if (args.size() > 1 && (args[0] == "1" || args[0] == "2"))
        instant(th, {.kind = Kind::write, .label = "write " + shortened(args[1], 40), .at = c.at,
                     .text = std::string(args[1])});
    return true;
}

bool Reader::on_send(Thread& th, const Call& c, std::string&)
{
    auto args = split_args(c.args);
    bool to_thread = c.name == "tgkill" || c.name == "rt_tgsigqueueinfo" || c.name == "tkill";
    size_t at = c.name == "tgkill" || c.name == "rt_tgsigqueueinfo" ? 2 : 1;
    if (args.size() <= at || !c.result.starts_with("0"))
        return true;
    int n = signal_number(args[at]);
    if (n <= 0)
        return true;
    long target = static_cast<long>(number(args[at - 1]));
    const long pid = process(th).pid;
    bool own = to_thread ? target == th.tid : target == pid;
    std::string sig = signal_name(n);
    std::string label = "sends " + sig;
    if (!own)
        label += target == 0 ? " to its process group" : target == -1 ? " to every process it may"
                 : target < 0 ? " to process group " + std::to_string(-target)
                              : " to " + std::to_string(target);
    std::string call = c.name;
    std::string by = own ? "raised by " + who(th) + "'s " + call
                         : "sent by " + std::to_string(pid) + "'s " + call;
    sends_.push_back({.sig = n, .from_pid = pid, .target = target, .to_thread = to_thread, .at = c.at,
                      .track = here(th), .by = by});
    instant(th, {.kind = Kind::send, .label = label, .at = c.at, .signal = sig});
    return true;
}

void Reader::finish()
{
    // A trace cut off (the program killed under strace): what is open ends with it.
    for (auto& [pid, th] : threads_) {
        for (const Open& o : th.open)
            t_.spans[o.span].end = t_.end;
        if (th.stop)
            t_.spans[*th.stop].end = t_.end;
        if (th.unfinished && th.unfinished->second.starts_with("read(0,"))
            span(th, {.kind = Kind::read, .label = "read", .start = th.unfinished->first, .end = t_.end});
    }
    // Where a handler left by siglongjmp ended, for a second reading.
    for (auto [delivered, setmask] : jumps_.first_setmask)
        if (!jumps_.returned.count(delivered))
            jumps_.at.insert(setmask);
    for (const auto& p : processes_)
        t_.processes.push_back({p.pid, p.name});
    // Tracks named, and down the page: each process, each thread's flow, then its handlers by depth.
    bool several = processes_.size() > 1;
    for (auto& tr : t_.tracks) {
        std::string name = tr.thread == 0 ? "main flow" : "helper thread";
        if (tr.thread > 1)
            name += " " + std::to_string(tr.thread);
        if (tr.depth == 1)
            name = tr.thread == 0 ? "handler" : name + ", handler";
        else if (tr.depth == 2 && tr.thread == 0)
            name = "handler in a handler";
        else if (tr.depth >= 2)
            name += ", handler depth " + std::to_string(tr.depth);
        if (several) {
            const ProcessState& p = processes_[static_cast<size_t>(tr.process)];
            name = std::to_string(p.pid) + " " + p.name + ": " + name;
        }
        tr.name = name;
    }
    std::vector<int> order(t_.tracks.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int>(k);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Track &x = t_.tracks[static_cast<size_t>(a)], &y = t_.tracks[static_cast<size_t>(b)];
        return std::tie(x.process, x.thread, x.depth) < std::tie(y.process, y.thread, y.depth);
    });
    std::vector<int> moved(order.size());
    std::vector<Track> sorted;
    for (size_t k = 0; k < order.size(); ++k) {
        moved[static_cast<size_t>(order[k])] = static_cast<int>(k);
        sorted.push_back(t_.tracks[static_cast<size_t>(order[k])]);
    }
    t_.tracks = std::move(sorted);
    for (auto& s : t_.spans)
        s.track = moved[static_cast<size_t>(s.track)];
    for (auto& i : t_.instants) {
        i.track = moved[static_cast<size_t>(i.track)];
        if (i.raised_on >= 0)
            i.raised_on = moved[static_cast<size_t>(i.raised_on)];
    }
    std::stable_sort(t_.spans.begin(), t_.spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::stable_sort(t_.instants.begin(), t_.instants.end(),
                     [](const Instant& a, const Instant& b) { return a.at < b.at; });
}

bool read_once(std::string_view text, Timeline& out, Jumps& jumps, std::string& why)
{
    out = Timeline{};
    Reader reader(out, jumps);
    int number = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++number;
        if (line.empty())
            continue;
        if (!reader.line(line, number, why)) {
            why = "line " + std::to_string(number) + ": " + why + ": " + std::string(line.substr(0, 120));
            return false;
        }
    }
    reader.finish();
    return true;
}

}  // namespace

bool read_strace(std::string_view text, Timeline& out, std::string& why)
{
    // Read once to find the handlers left by siglongjmp, then again leaving them there.
    Jumps jumps;
    if (!read_once(text, out, jumps, why))
        return false;
    if (jumps.at.empty())
        return true;
    Jumps found{.first_setmask = {}, .returned = {}, .at = jumps.at};
    return read_once(text, out, found, why);
}

struct LiveTrace::State {
    Timeline t;
    Jumps jumps;
    Reader reader{t, jumps};
    std::string partial;
    int number = 0;
};

LiveTrace::LiveTrace() : state_(new State) {}
LiveTrace::~LiveTrace() { delete state_; }

bool LiveTrace::more(std::string_view text, std::string& why)
{
    State& s = *state_;
    s.partial += text;
    size_t from = 0;
    for (size_t nl; (nl = s.partial.find('\n', from)) != std::string::npos; from = nl + 1) {
        std::string_view line = std::string_view(s.partial).substr(from, nl - from);
        ++s.number;
        if (!line.empty() && !s.reader.line(line, s.number, why)) {
            why = "line " + std::to_string(s.number) + ": " + why + ": " + std::string(line.substr(0, 120));
            return false;
        }
    }
    s.partial.erase(0, from);
    return true;
}

bool LiveTrace::stopped() const { return state_->reader.stopped(); }
bool LiveTrace::started() const { return state_->reader.started(); }
std::string LiveTrace::exec_failure() const { return state_->reader.exec_failure(); }

}  // namespace timeline
