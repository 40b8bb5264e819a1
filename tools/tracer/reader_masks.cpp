// The trace reader's signal masks and handlers: each thread's mask through every
// call that changes it, each process's handlers with the mask each runs under;
// what a delivery may come under, what held it back and what let it in; and the
// handlers left by siglongjmp.
#include "strace_reader.h"

namespace timeline::reading {

namespace {

// Signals the kernel delivers whatever the mask says: those that cannot be
// blocked, and the faults a thread's own instruction raises.
bool never_held(int n)
{
    return n == SIGKILL || n == SIGSTOP || n == SIGSEGV || n == SIGBUS || n == SIGILL || n == SIGFPE ||
           n == SIGTRAP || n == SIGSYS;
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

// What a signal does where no handler of the program's runs: ignored, or its default
// action (signal(7)). An end or a stop is said once strace's next line shows it.
std::string action_of(int n, const Handler& h, std::string& would)
{
    if (h.ignored && n != SIGKILL && n != SIGSTOP)
        return "ignored";
    switch (n) {
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH: return "ignored by default";
    case SIGCONT: return "continued it by default";
    case SIGSTOP: would = "stopped it"; return would;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: would = "stopped it by default"; return would;
    default: would = "ended it by default"; return would;
    }
}

}  // namespace

bool Reader::delivery(Thread& th, long long at, std::string_view rest, std::string& why)
{
    if (rest.starts_with("stopped by ")) {  // "--- stopped by SIGTSTP ---"
        std::string sig = signal_name(signal_number(rest.substr(11, rest.find(' ', 11) - 11)));
        if (!th.stop) {
            th.stop = span(th, {.kind = Kind::stop, .label = "stopped by " + sig, .start = at, .end = at, .signal = sig});
            stops_[process(th).pid] = {*th.stop, here(th)};
        }
        return true;
    }
    std::string strace_name(rest.substr(0, rest.find(' ')));
    int n = signal_number(strace_name);
    if (n == 0)
        return why = "an unknown signal " + strace_name, false;
    std::string sig = signal_name(n);
    // What the reader has followed of the mask must let this signal in; if it
    // does not, the reader has misread a call, or a call it does not follow
    // changed the mask, and its picture would be wrong.
    SignalSet mask = th.window.value_or(th.mask);
    if (mask.test(n) && !never_held(n))
        return why = sig + " delivered while the signal mask the reader followed blocks it (a call it does not "
                           "follow changed the mask, or it misread one)", false;
    interrupted_by(th, n, sig);
    Instant i{.kind = Kind::signal, .label = sig, .at = at, .signal = sig, .code = si_code(rest)};
    if (std::string timer = timer_of(n, i.code, rest); timer != "-") {
        i.kind = Kind::tick;
        i.timer = timer;
    }
    // The call just before that unblocked it, or the wait whose own mask let it in,
    // may have held it; settle_hold says whether.
    if (th.just_unblocked.test(n))
        i.unblocked = {th.unblocker.who, th.unblocker.call, th.unblocker.at, at - th.unblocker.done < delivery_delay};
    else if (th.window && th.mask.test(n))
        i.unblocked = {th.unblocker.who, th.window_call, th.unblocker.at, th.window_at_once};
    sent(th, i, n, rest);
    Handler& h = (*process(th).handlers)[static_cast<size_t>(n)];
    std::string would;
    if (!h.installed)
        i.action = action_of(n, h, would);
    i.label = delivery_label(i);
    settle_hold(i);
    instant(th, std::move(i));
    if (!would.empty())
        th.pending_action = PendingAction{t_.instants.size() - 1, would};
    th.just_unblocked.reset();
    if (!h.installed)
        return true;  // the wait's mask, if any, still stands for the next
    th.window.reset();
    SignalSet saved = th.mask;
    th.mask = mask | h.blocks;
    open_handler(th, n, at, saved);
    if (h.once)
        h = Handler{};
    return true;
}

// A delivery at a default action that ends or stops: strace's next line for the
// thread shows it did, or the signal was ignored since before the trace began.
void Reader::resolve_action(Thread& th, std::string_view rest)
{
    if (!th.pending_action)
        return;
    Instant& i = t_.instants[th.pending_action->instant];
    bool shown = th.pending_action->would.starts_with("ended") ? rest.starts_with("+++ killed by ")
                                                               : rest.starts_with("--- stopped by ");
    if (!shown) {
        i.action = "ignored";
        i.label = delivery_label(i);
    }
    th.pending_action.reset();
}

// Who makes this call and how it would let a signal in, as it begins.
Unblocker Reader::unblocker_of(const Thread& th, const Call& c) const
{
    Unblocker unblocker{who(th), "sigprocmask", c.at, c.at + c.took};
    if (c.name == "rt_sigreturn")
        unblocker.call = "rt_sigreturn";
    else if (c.name == "rt_sigprocmask" && jumps_.at.count(number_))
        unblocker.call = "siglongjmp";
    return unblocker;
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
    jumps_.first_setmask.erase(o.line);  // it returned: no jump out of it
    th.open.pop_back();
    left_restarts(th);
}

bool Reader::on_sigreturn(Thread& th, const Call& c, std::string& why)
{
    if (th.open.empty())
        return why = "rt_sigreturn outside any handler", false;
    leave_handler(th, c.at + c.took);
    if (auto m = signal_set(field(split_args(c.args).at(0), "mask")))
        th.mask = *m;
    // What it returns is what the interrupted call gives the program: EINTR, or (being
    // begun again) not; the kernel's word over the reader's reckoning.
    Restart* r = restart_here(th);
    if (r && r->decided && c.result.starts_with("-1 EINTR"))
        cut_short(th, r->through.back());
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
    h.ignored = handler == "SIG_IGN";
    h.restarts = flags.find("SA_RESTART") != std::string_view::npos;
    h.blocks = signal_set(field(act, "sa_mask")).value_or(SignalSet{});
    if (flags.find("SA_NODEFER") == std::string_view::npos)
        h.blocks.set(static_cast<size_t>(n));
    h.once = flags.find("SA_RESETHAND") != std::string_view::npos;
    return true;
}

}  // namespace timeline::reading

namespace timeline {

// Raised before the call that unblocked it began, a signal was pending as that call
// let it in: held, however long ptrace took to show the delivery. Raised after, it
// came later. Where the trace cannot tell when it was raised, only a delivery as soon
// as a pending signal's comes says it was held; a later one may have come later.
void settle_hold(Instant& i)
{
    if (i.unblocked.at < 0)
        return;
    bool held = i.raised_at >= 0 ? i.raised_at <= i.unblocked.at : i.unblocked.soon;
    i.held_by = held ? i.unblocked.by : "";
    i.let_in_by = held ? i.unblocked.call : "";
    i.let_in_at = held ? i.unblocked.at : -1;
    i.label = delivery_label(i);
}

}  // namespace timeline
