// Reading strace's trace of a run into its timeline (timeline.h).
#include "timeline.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>

namespace timeline {

namespace {

// Signal numbers by the names strace prints in sets, without "SIG".
const char* const signal_names[] = {"",     "HUP",  "INT",    "QUIT", "ILL",    "TRAP",  "ABRT", "BUS",
                                    "FPE",  "KILL", "USR1",   "SEGV", "USR2",   "PIPE",  "ALRM", "TERM",
                                    "STKFLT", "CHLD", "CONT", "STOP", "TSTP",   "TTIN",  "TTOU", "URG",
                                    "XCPU", "XFSZ", "VTALRM", "PROF", "WINCH",  "IO",    "PWR",  "SYS"};

using SignalSet = std::bitset<NSIG>;  // signals 1 to 64, by number

// Takes a name with or without "SIG" and gives 0 for one it does not know, which callers treat as
// "no signal". Real-time names count from 32, so "SIGRT_2" gives 34.
int signal_number(std::string_view name)
{
    if (name.starts_with("SIG"))
        name.remove_prefix(3);
    for (int i = 1; i < 32; ++i)
        if (name == signal_names[i])
            return i;
    if (name == "RTMIN")
        return 32;
    int n = 0;
    // Numbers above 64 are turned into 0, since the result is used as an index into a SignalSet
    // and into the handler table.
    if (name.starts_with("RT_") && std::from_chars(name.data() + 3, name.data() + name.size(), n).ec == std::errc{})
        return 32 + n <= 64 ? 32 + n : 0;
    return 0;
}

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
        // A name that is not known is left out of the set rather than failing the whole of it.
        if (int n = signal_number(s.substr(0, space)))
            set.set(n);
        s = space == std::string_view::npos ? std::string_view{} : s.substr(space + 1);
    }
    if (complement) {
        // "~[KILL STOP]" is read as {KILL, STOP} and then flipped to all the others. The flip also
        // sets bit 0, which is no signal, so it is cleared again.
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
            // Skips the escaped character, so that \" inside a string does not end it.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{' || c == '[' || c == '(') {
            // The stop test comes after the opening brackets but before the closing ones: with ')'
            // as the stop, the parenthesis that matches the caller's own is found at depth 0
            // instead of lowering the depth.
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
    // The pieces are views into args, so the text behind it must outlive them. The arguments 1,
    // "a, b", 5 give three pieces, because the comma in the string is passed over; empty text
    // gives none.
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
    // The outer braces are optional. Nested ones stay whole, so it_value of a setitimer argument
    // comes back as its own {...}, ready for another call of field.
    if (braces.starts_with("{") && braces.ends_with("}"))
        braces = braces.substr(1, braces.size() - 2);
    // The '=' right after the name is required, so a name that merely begins a longer one does not
    // match. A missing field gives an empty view.
    for (auto part : split_args(braces))
        if (part.starts_with(name) && part.size() > name.size() && part[name.size()] == '=')
            return part.substr(name.size() + 1);
    return {};
}

// Reads the leading digits and stops at the first other character: "-1 EINTR (...)" gives -1,
// while "NULL" or empty text gives 0.
long long number(std::string_view s)
{
    long long n = 0;
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
}

// {tv_sec=2, tv_nsec=0} or {tv_sec=0, tv_usec=200000}, in microseconds.
long long micros(std::string_view timespec)
{
    // Nanoseconds are rounded down: {tv_sec=2, tv_nsec=1500} gives 2000001. A field that is not
    // there counts as 0, so NULL comes out as no time at all.
    long long us = number(field(timespec, "tv_sec")) * 1000000;
    if (auto ns = field(timespec, "tv_nsec"); !ns.empty())
        return us + number(ns) / 1000;
    return us + number(field(timespec, "tv_usec"));
}

std::string shortened(std::string_view s, size_t most)
{
    if (s.size() <= most)
        return std::string(s);
    return std::string(s.substr(0, most)) + "...";
}

// One call, its two halves joined if strace split it.
struct Call {
    std::string name;
    std::string args;    // between the parentheses
    std::string result;  // "0", "-1 EINTR (...)", "? ERESTARTSYS (...)"
    // Both in microseconds, at counted from the trace's first line. took stays 0 when the line
    // carries no duration.
    long long at = 0, took = 0;
    bool cut_by_exit = false;  // "<... resumed> <unfinished ...>) = ?"
};

// What the process does on one signal. The reader keeps one table of these for all threads, since
// signal actions belong to the process, while masks belong to each thread.
struct Handler {
    bool installed = false;  // false: default action or ignored
    SignalSet blocks;        // while it runs
    bool once = false;       // SA_RESETHAND
};

// Signals the kernel delivers whatever the mask says: those that cannot be
// blocked, and the faults a thread's own instruction raises.
bool never_held(int n)
{
    return n == SIGKILL || n == SIGSTOP || n == SIGSEGV || n == SIGBUS || n == SIGILL || n == SIGFPE ||
           n == SIGTRAP || n == SIGSYS;
}

// What is known of one thread between two of its lines. The fields from just_unblocked to cut
// describe its latest call, so that a signal line following it can be tied to that call; the next
// call overwrites them.
struct Thread {
    int index = 0;
    // Positions in the timeline's spans, not pointers, because that vector grows while handlers
    // are open. They hold until finish sorts the spans.
    std::vector<size_t> open;  // handler spans, innermost last
    SignalSet mask;
    SignalSet just_unblocked;  // by the event before this one
    std::string unblocked_by;
    long long unblocked_at = 0;
    // The mask a wait that was just cut short had put in place for itself
    // (sigsuspend, ppoll): the signal that cut it came in under that mask.
    std::optional<SignalSet> window;
    std::optional<size_t> cut;  // the span the event before this one cut short
    std::optional<std::pair<long long, std::string>> unfinished;  // at, "name(args"
};

// Follows a trace line by line. line() must get the lines in order, since masks, handlers and open
// spans build up from one to the next; finish() comes once, after the last. line() returns false
// and sets why at the first line it cannot follow.
class Reader {
public:
    explicit Reader(Timeline& t) : t_(t) {}
    bool line(std::string_view text, std::string& why);
    void finish();

private:
    bool call(Thread& th, const Call& c, std::string& why);
    bool delivery(Thread& th, long long at, std::string_view rest, std::string& why);
    void ended(Thread& th, long long at, std::string_view how);
    int track(const Thread& th, int depth);
    // The number of handlers running on the thread, which is also the depth of the track that its
    // events go on.
    int depth(const Thread& th) const { return static_cast<int>(th.open.size()); }
    void span(Thread& th, Span s) { s.track = track(th, depth(th)); t_.spans.push_back(std::move(s)); }
    void instant(Thread& th, Instant i)
    {
        i.track = track(th, depth(th));
        t_.instants.push_back(std::move(i));
    }
    // Keeps the timeline's end at the latest moment seen, which finish uses to close whatever is
    // still open.
    void note(long long at) { t_.end = std::max(t_.end, at); }

    Timeline& t_;
    std::optional<long long> start_;
    std::map<long, Thread> threads_;
    // From thread index and handler depth to a position in the timeline's tracks.
    std::map<std::pair<int, int>, int> tracks_;
    Handler handlers_[NSIG];
    bool started_ = false;  // the program's own execve seen
};

// Gives the track for a thread at a depth, making it on first use. Names follow both: the main
// thread has "main flow", "handler", "handler in a handler", then "main flow, handler depth 3";
// the third thread seen has "helper thread 2" and "helper thread 2, handler".
int Reader::track(const Thread& th, int depth)
{
    // The position is taken before the track is added, so it is the place that the push_back below
    // fills.
    auto [it, added] = tracks_.try_emplace({th.index, depth}, static_cast<int>(t_.tracks.size()));
    if (added) {
        std::string name = th.index == 0 ? "main flow" : "helper thread";
        if (th.index > 1)
            name += " " + std::to_string(th.index);
        if (depth == 1)
            name = th.index == 0 ? "handler" : name + ", handler";
        else if (depth == 2 && th.index == 0)
            name = "handler in a handler";
        else if (depth >= 2)
            name += ", handler depth " + std::to_string(depth);
        t_.tracks.push_back({name, th.index, depth});
    }
    return it->second;
}

// Strips the process id and time stamp, then passes the rest on: "---" lines to delivery, "+++"
// lines to ended, and calls to call once both halves are there.
bool Reader::line(std::string_view text, std::string& why)
{
    // "PID SECONDS.MICROS rest" (strace -f -o FILE), or no pid at all.
    long pid = 0;
    size_t space = text.find(' ');
    std::string_view first = text.substr(0, space);
    // A first word with a dot in it is already the time stamp. Such a trace has no ids, and all
    // its lines go to thread 0.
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
    // The dot and exactly six digits make 7 characters. With any other count the fraction could
    // not be read directly as microseconds.
    if (space == std::string_view::npos || dot == std::string_view::npos || stamp.size() - dot != 7)
        return why = "no time stamp (strace -ttt)", false;
    long long at = number(stamp.substr(0, dot)) * 1000000 + number(stamp.substr(dot + 1));
    std::string_view rest = text.substr(space + 1);
    if (!start_) {
        // All later times are counted from the first line; epoch keeps that line's absolute time.
        start_ = at;
        t_.epoch = at;
    }
    at -= *start_;
    note(at);

    auto [it, added] = threads_.try_emplace(pid);
    Thread& th = it->second;
    // Threads are numbered as they first appear, so the first line's thread is 0, the main flow.
    if (added)
        th.index = static_cast<int>(threads_.size()) - 1;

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
        // The call began at its first half, so that time is kept and not the time of the resumed
        // line.
        called = th.unfinished->first;
        joined = th.unfinished->second + std::string(rest.substr(resumed + 9));
        // Cleared before the test below, so a resumed half that ends unfinished again can be
        // stored once more, with its first start time.
        th.unfinished.reset();
    } else {
        joined = std::string(rest);
    }
    const std::string unfinished = " <unfinished ...>";
    if (joined.ends_with(unfinished)) {
        if (th.unfinished)
            return why = "two unfinished calls on one thread", false;
        // Only the text before the marker is kept. Lines of other threads may come between; each
        // thread holds its own half.
        th.unfinished = {{called, joined.substr(0, joined.size() - unfinished.size())}};
        return true;
    }

    Call c;
    c.at = called;
    size_t open = joined.find('(');
    if (open == std::string::npos)
        return why = "not a call", false;
    c.name = joined.substr(0, open);
    // The search begins behind the opening parenthesis, so the first ')' at depth 0 is its
    // partner. In write(1, "a)", 2) the one in the string is skipped.
    size_t close = top_level(joined, open + 1, ')');  // the matching parenthesis
    if (close == std::string::npos)
        return why = "a call without its closing parenthesis", false;
    c.args = joined.substr(open + 1, close - open - 1);
    // Here the marker stands inside the parentheses, so the test on the end of the line above did
    // not catch it.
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
    // The duration strace -T adds: "0 <0.000123>" gives a result of "0" and a took of 123. Without
    // " <", lt + 2 wraps round to 1, still within the text, and the test on lt then rejects the
    // line.
    if (result.ends_with(">")) {
        size_t lt = result.rfind(" <");
        std::string_view took = result.substr(lt + 2, result.size() - lt - 3);
        size_t d = took.find('.');
        if (lt == std::string_view::npos || d == std::string_view::npos)
            return why = "a call whose time is unreadable", false;
        c.took = number(took.substr(0, d)) * 1000000 + number(took.substr(d + 1, 6));
        result = result.substr(0, lt);
    }
    c.result = std::string(result);
    // A call may end later than the stamp of any line, so its end counts too.
    note(c.at + c.took);
    return call(th, c, why);
}

// Handles a signal line such as "--- SIGINT {si_signo=SIGINT, si_code=SI_USER, ...} ---": checks
// it against the mask, ties it to the thread's latest call, records it, and opens a handler span
// if one is installed.
bool Reader::delivery(Thread& th, long long at, std::string_view rest, std::string& why)
{
    // A stop is only marked; it opens no handler and leaves the mask alone.
    if (rest.starts_with("stopped by ")) {  // "--- stopped by SIGTSTP ---"
        std::string sig(rest.substr(11, rest.find(' ', 11) - 11));
        instant(th, {.kind = Kind::stop, .label = "stopped by " + sig, .at = at, .signal = sig});
        return true;
    }
    std::string sig(rest.substr(0, rest.find(' ')));
    int n = signal_number(sig);
    if (n == 0)
        return why = "an unknown signal " + sig, false;
    // What the reader has followed of the mask must let this signal in; if it
    // does not, the reader has misread a call, and its picture would be wrong.
    SignalSet mask = th.window.value_or(th.mask);
    // The wait's own mask serves for one signal only.
    th.window.reset();
    if (mask.test(n) && !never_held(n))
        return why = sig + " delivered while the signal mask the reader followed blocks it", false;
    // The first signal after a call cut short is named as its cause; clearing cut keeps later ones
    // from replacing it.
    if (th.cut) {
        t_.spans[*th.cut].cut_by = sig;
        th.cut.reset();
    }
    Instant i{.kind = n == SIGALRM ? Kind::tick : Kind::signal, .label = sig, .at = at, .signal = sig};
    if (size_t code = rest.find("si_code="); code != std::string_view::npos)
        i.code = std::string(rest.substr(code + 8, rest.find_first_of(",}", code) - code - 8));
    // The signal was blocked until the thread's latest call lifted the block, so the instant
    // records who held it and when it was let in.
    if (th.just_unblocked.test(n)) {
        i.held_by = th.unblocked_by;
        i.let_in_at = th.unblocked_at;
    }
    // Made only now, when the code and the holder are filled in.
    i.label = delivery_label(i);
    instant(th, std::move(i));
    th.just_unblocked.reset();
    Handler& h = handlers_[n];
    if (!h.installed)
        return true;  // its default action: strace's next line says what it did
    // The handler runs under the mask in force at delivery plus its own blocked signals, until
    // rt_sigreturn puts a mask back.
    th.mask = mask | h.blocks;
    // The signal itself was marked on the interrupted track; its handler goes one level below.
    int below = track(th, depth(th) + 1);
    // The size before the push is the position the new span will get. Its end is provisional until
    // rt_sigreturn, the thread's end or finish sets it.
    th.open.push_back(t_.spans.size());
    t_.spans.push_back({.kind = Kind::handler, .track = below, .label = sig, .start = at, .end = at, .signal = sig});
    // With SA_RESETHAND the action falls back to the default on delivery. This must follow the use
    // of h.blocks above.
    if (h.once)
        h = Handler{};
    return true;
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
        // Placed before the open handlers are cleared, so an exit from within a handler shows on
        // that handler's track.
        instant(th, std::move(i));
    }
    for (size_t s : th.open)
        t_.spans[s].end = at;
    th.open.clear();
}

// Applies a completed call to the thread's mask and the handler table, adds its spans and
// instants, and leaves notes for a signal line that may follow. It fails on calls that would make
// the followed picture incomplete.
bool Reader::call(Thread& th, const Call& c, std::string& why)
{
    auto args = split_args(c.args);
    auto arg = [&](size_t k) { return k < args.size() ? args[k] : std::string_view{}; };
    bool interrupted = c.result.starts_with("? ERESTART") || c.result.starts_with("-1 EINTR");
    bool done_well = c.result == "0";
    SignalSet was = th.mask;
    // A signal is tied only to the thread's latest call, so notes of the one before are dropped.
    th.window.reset();
    th.cut.reset();
    size_t spans_before = t_.spans.size();
    // Worked out before rt_sigreturn closes a handler, as it names the flow that made this call.
    std::string unblocker = depth(th) == 0 ? "the main flow" : "the " + t_.spans[th.open.back()].signal + " handler";
    long long done = c.at + c.took;

    if (c.name == "rt_sigreturn") {
        if (th.open.empty())
            return why = "rt_sigreturn outside any handler", false;
        Span& h = t_.spans[th.open.back()];
        h.end = done;
        unblocker = "the " + h.signal + " handler";
        th.open.pop_back();
        // The mask comes from the call's own {mask=[...]}. Signals the handler had held are
        // thereby freed, and the comparison at the end credits them to that handler.
        if (auto m = signal_set(field(arg(0), "mask")))
            th.mask = *m;
    } else if (c.name == "execve") {
        // Another program in this process: its caught signals go back to their default.
        if (started_ && c.result == "0")
            for (auto& h : handlers_)
                if (h.installed)
                    h = Handler{};
        // The first successful execve starts the traced program itself; only later ones reset
        // handlers.
        started_ = started_ || c.result == "0";
    } else if (c.name == "fork" || c.name == "vfork" ||
               ((c.name == "clone" || c.name == "clone3") && c.args.find("CLONE_THREAD") == std::string::npos)) {
        // A failed fork has no positive result and does no harm. A clone with CLONE_THREAD makes a
        // thread, which the reader can follow.
        if (number(c.result) > 0)
            return why = "a second process (" + c.name + "): the tracer reads one process and its threads", false;
    } else if (c.name == "rt_sigtimedwait" || c.name == "signalfd" || c.name == "signalfd4") {
        return why = c.name + ": a signal taken by sigwait or a signalfd is never delivered, and so not read", false;
    } else if (c.name == "rt_sigprocmask" && done_well) {
        // A NULL set only asks for the mask, gives nullopt and changes nothing.
        auto set = signal_set(arg(1));
        if (set && arg(0) == "SIG_BLOCK")
            th.mask |= *set;
        else if (set && arg(0) == "SIG_UNBLOCK")
            th.mask &= ~*set;
        else if (set && arg(0) == "SIG_SETMASK")
            th.mask = *set;
    } else if (c.name == "rt_sigaction") {
        int n = signal_number(arg(0));
        std::string_view act = arg(1);
        if (n > 0 && act.starts_with("{") && done_well) {
            std::string_view handler = field(act, "sa_handler");
            std::string_view flags = field(act, "sa_flags");
            Handler& h = handlers_[n];
            // Ignored and default signals are alike here: neither opens a handler span.
            h.installed = handler != "SIG_DFL" && handler != "SIG_IGN";
            h.blocks = signal_set(field(act, "sa_mask")).value_or(SignalSet{});
            // A signal is blocked during its own handler unless SA_NODEFER is given.
            if (flags.find("SA_NODEFER") == std::string_view::npos)
                h.blocks.set(n);
            h.once = flags.find("SA_RESETHAND") != std::string_view::npos;
        }
    } else if ((c.name == "setitimer" && arg(0) == "ITIMER_REAL") || c.name == "alarm") {
        Instant i{.kind = Kind::timer, .at = c.at};
        if (c.name == "alarm") {
            i.value = number(arg(0)) * 1000000;
        } else {
            i.interval = micros(field(arg(1), "it_interval"));
            i.value = micros(field(arg(1), "it_value"));
        }
        // An interval equal to the first delay, such as 200000 for both, makes it "every". A value
        // of 0 disarms the timer and is never called that.
        i.label = std::string("timer ") + (i.value != 0 && i.interval == i.value ? "every " : "") + timer_period(i);
        instant(th, std::move(i));
    } else if (c.name == "nanosleep" || c.name == "clock_nanosleep") {
        // The requested time is the first argument of nanosleep but the third of clock_nanosleep,
        // after the clock and the flags.
        Span s{.kind = Kind::sleep, .start = c.at, .end = done, .asked = micros(arg(c.name == "nanosleep" ? 0 : 2)),
               .cut_short = interrupted};
        s.label = "sleep " + seconds_text(s.asked);
        if (interrupted)
            s.label += ", cut short at " + seconds_text(c.took);
        span(th, std::move(s));
    } else if (c.name == "pause" || c.name == "rt_sigsuspend" || c.name == "ppoll" || c.name == "pselect6" ||
               c.name == "epoll_pwait") {
        // Where each wait has its timeout and the mask it waits under.
        std::string_view timeout = c.name == "ppoll" ? arg(2) : c.name == "pselect6" ? arg(4) : std::string_view{};
        std::string_view mask = c.name == "rt_sigsuspend" ? arg(0)
                                : c.name == "ppoll"       ? arg(3)
                                : c.name == "pselect6"    ? field(arg(5), "sigmask")
                                : c.name == "epoll_pwait" ? arg(4)
                                                          : std::string_view{};
        // If the thread blocks SIGINT and sigsuspend([]) is cut short by it, the mask test in
        // delivery must use [], not the thread's mask. With pause or a NULL mask the window stays
        // empty and the thread's mask applies.
        if (interrupted)
            th.window = signal_set(mask);
        // A zero timeout only polls, so it is not drawn as a wait.
        bool no_wait = (!timeout.empty() && timeout != "NULL" && micros(timeout) == 0) ||
                       (c.name == "epoll_pwait" && arg(3) == "0");
        if (!no_wait) {
            std::string name = c.name == "rt_sigsuspend" ? "sigsuspend" : c.name == "pselect6" ? "pselect" : c.name;
            span(th, {.kind = Kind::wait, .label = name, .start = c.at, .end = done, .cut_short = interrupted});
        }
    } else if (c.name == "read" && arg(0) == "0") {
        span(th, {.kind = Kind::read, .label = "read", .start = c.at, .end = done, .cut_short = interrupted});
        // The key appears when the read returns. End of input and errors give no key.
        if (number(c.result) > 0 && arg(1).starts_with("\""))
            instant(th, {.kind = Kind::key, .label = "key '" + std::string(arg(1).substr(1, arg(1).size() - 2)) + "'",
                         .at = done, .text = std::string(arg(1))});
    } else if (c.name == "write" && (arg(0) == "1" || arg(0) == "2")) {
        instant(th, {.kind = Kind::write, .label = "write " + shortened(arg(1), 40), .at = c.at,
                     .text = std::string(arg(1))});
    } else if (c.name == "kill" || c.name == "tgkill" || c.name == "rt_sigqueueinfo" || c.name == "rt_tgsigqueueinfo") {
        // tgkill and rt_tgsigqueueinfo name a process and a thread first, which moves the signal
        // to the third place. Signal 0 sends nothing and is left out.
        std::string_view sig = arg(c.name == "tgkill" || c.name == "rt_tgsigqueueinfo" ? 2 : 1);
        if (signal_number(sig) > 0)
            instant(th, {.kind = Kind::send, .label = "sends " + std::string(sig), .at = c.at,
                         .signal = std::string(sig)});
    }
    // Only a span added by this very call can be the one cut short.
    if (interrupted && t_.spans.size() > spans_before)
        th.cut = t_.spans.size() - 1;
    // Blocked before and free now: {INT, QUIT} going to {QUIT} leaves {INT}.
    th.just_unblocked = was & ~th.mask;
    th.unblocked_by = unblocker;
    th.unblocked_at = c.at;
    return true;
}

// Closes what is still open, then renumbers tracks and sorts events. Nothing may be added
// afterwards, because the stored positions no longer fit.
void Reader::finish()
{
    // A trace cut off (the program killed under strace): what is open ends with it.
    for (auto& [pid, th] : threads_) {
        for (size_t s : th.open)
            t_.spans[s].end = t_.end;
        // A read still waiting for input never got its second half, so it becomes a span up to the
        // end. This may add a track and so comes before the sorting.
        if (th.unfinished && th.unfinished->second.starts_with("read(0,"))
            span(th, {.kind = Kind::read, .label = "read", .start = th.unfinished->first, .end = t_.end});
    }
    // Tracks down the page: each thread's flow, then its handlers by depth.
    std::vector<int> order(t_.tracks.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int>(k);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Track &x = t_.tracks[a], &y = t_.tracks[b];
        return x.thread != y.thread ? x.thread < y.thread : x.depth < y.depth;
    });
    // The inverse of order, from old position to new: an order of {2, 0, 1} gives {1, 2, 0}.
    std::vector<int> moved(order.size());
    std::vector<Track> sorted;
    for (size_t k = 0; k < order.size(); ++k) {
        moved[order[k]] = static_cast<int>(k);
        sorted.push_back(t_.tracks[order[k]]);
    }
    t_.tracks = std::move(sorted);
    for (auto& s : t_.spans)
        s.track = moved[s.track];
    for (auto& i : t_.instants)
        i.track = moved[i.track];
    // Calls were added when they completed, not when they began. The stable sort keeps that
    // sequence for equal times.
    std::stable_sort(t_.spans.begin(), t_.spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::stable_sort(t_.instants.begin(), t_.instants.end(),
                     [](const Instant& a, const Instant& b) { return a.at < b.at; });
}

}  // namespace

// On failure out holds what was read up to the bad line, and why gives its number, the reason and
// at most 120 characters of it.
bool read_strace(std::string_view text, Timeline& out, std::string& why)
{
    out = Timeline{};
    Reader reader(out);
    int number = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Empty lines are counted too, so the number matches the place in the trace.
        ++number;
        if (line.empty())
            continue;
        if (!reader.line(line, why)) {
            why = "line " + std::to_string(number) + ": " + why + ": " + std::string(line.substr(0, 120));
            return false;
        }
    }
    reader.finish();
    return true;
}

}  // namespace timeline
