// The calls the trace reader draws beside the signals: timers set, sleeps and
// waits (with the masks they wait under), reads of standard input and of the
// signalfds and timerfds it follows, writes to the terminal, and signals sent and
// taken, each arrival joined to where it came from.
#include "strace_reader.h"

namespace timeline::reading {

namespace {

// "timer every 500 ms", "virtual timer off", "timer 0 once, in 2 ms".
std::string timer_label(const Instant& i)
{
    std::string name = i.timer.empty() ? "timer" : i.timer;
    // A timer reads "every" only when its first expiry and its interval are the same: 500 ms and
    // 500 ms do, 2 ms and then 500 ms do not. The test for 0 keeps a timer switched off, where
    // both are 0 and so equal, from reading "every".
    return name + " " + (i.value != 0 && i.interval == i.value ? "every " : "") + timer_period(i);
}

}  // namespace

// The unnamed string is where delivery and on_sigreturn put their reason for returning false. The
// calls here have no such reason to give, so they return true even for a call they draw nothing
// for.
bool Reader::on_itimer(Thread& th, const Call& c, std::string&)
{
    auto args = split_args(c.args);
    Instant i{.kind = Kind::timer, .at = c.at};
    if (c.name == "alarm") {
        // alarm counts whole seconds and the timeline microseconds, so alarm(2) gives 2000000. No
        // interval is set, as an alarm goes off once.
        i.value = number(args.at(0)) * 1000000;
    } else {
        const std::string_view which = args.at(0);
        // These names must stay the same as those timer_of gives a delivery, so that a setting and
        // its ticks name one timer. ITIMER_REAL keeps the empty name there too, and timer_label
        // writes it as "timer".
        if (which != "ITIMER_REAL")
            i.timer = which == "ITIMER_VIRTUAL" ? "virtual timer" : "profiling timer";
        // at(1) checks that the argument is there, which lets the next line index it unchecked.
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
    // With a NULL event the kernel sends SIGALRM. SIGEV_NONE sends nothing and is kept as 0, so
    // the timer is still known but has no signal.
    int sig = event == "NULL" ? SIGALRM : field(event, "sigev_notify") == "SIGEV_NONE" ? 0 : signal_number(field(event, "sigev_signo"));
    // substr(1) drops the bracket strace prints round the id, so "[0]" is kept under 0.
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
    // The first argument is the timer's id or the descriptor, giving "timer 0" or "timerfd 5".
    // timer_of and on_read build the same names for the expiries, so a change here has to be made
    // there too.
    i.timer = (c.name == "timerfd_settime" ? "timerfd " : "timer ") + std::string(args[0]);
    if (c.name != "timer_delete" && args.size() > 2) {
        i.interval = micros(field(args[2], "it_interval"));
        i.value = micros(field(args[2], "it_value"));
    }
    // A deletion has no setting to describe: its value and interval were not read, and timer_label
    // would word it as a setting.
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
    // Storing by descriptor number replaces whatever was kept under it, as when signalfd is called
    // again on a descriptor it already made and returns the same one.
    if (!c.result.starts_with("-"))
        process(th).fds[static_cast<long>(number(c.result))] = {.signals = true,
                                                                 .cloexec = c.args.find("SFD_CLOEXEC") != std::string::npos};
    return true;
}

bool Reader::on_close(Thread& th, const Call& c, std::string&)
{
    // The number may be given next to an ordinary file, and on_read would then decode that file's
    // bytes as signals or expiries. For a descriptor that was not followed, erase does nothing.
    if (c.result == "0")
        process(th).fds.erase(static_cast<long>(number(c.args)));
    return true;
}

bool Reader::on_sleep(Thread& th, const Call& c, std::string&)
{
    bool interrupted = c.interrupted();
    auto args = split_args(c.args);
    // nanosleep takes the time asked for first, clock_nanosleep after its clock and flags.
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
    bool interrupted = c.interrupted();
    auto args = split_args(c.args);
    // A wait with fewer arguments gives an empty view here, where indexing would run past the end.
    auto arg = [&](size_t k) { return k < args.size() ? args[k] : std::string_view{}; };
    // Where each wait has its timeout and the mask it waits under.
    std::string_view timeout = c.name == "ppoll" ? arg(2) : c.name == "pselect6" ? arg(4)
                               : c.name == "epoll_pwait2"                      ? arg(3)
                                                                               : std::string_view{};
    // pselect6 passes its mask inside a structure, its sixth argument, so it is taken from a
    // field; the others pass it as an argument of its own.
    std::string_view mask = c.name == "rt_sigsuspend" ? arg(0)
                            : c.name == "ppoll"       ? arg(3)
                            : c.name == "pselect6"    ? field(arg(5), "sigmask")
                            : c.name == "epoll_pwait" || c.name == "epoll_pwait2" ? arg(4)
                                                                                  : std::string_view{};
    std::string name = c.name == "rt_sigsuspend" ? "sigsuspend" : c.name == "pselect6" ? "pselect" : c.name;
    // The signal that cut the wait short is shown on a later line and came under the wait's own
    // mask, not the thread's. delivery reads the mask from th.window and clears it once a handler
    // opens. A wait cut short almost at once suggests the signal was already pending; settle_hold
    // goes by that when it cannot tell when the signal was raised.
    if (interrupted) {
        th.window = signal_set(mask);
        th.window_at_once = c.took < at_once;
        th.window_call = name;
    }
    // A zero timeout only polls, so no wait is drawn. epoll_pwait gives its timeout as a plain
    // number, hence the comparison with "0"; an absent or NULL timeout waits without limit and is
    // drawn.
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
              .signal = signal_name(n), .code = si_code(info)};
    // sent fills in where the signal came from, so it has to run before the instant is moved away.
    // It also takes the matching send off sends_, so that a later arrival is not joined to it.
    sent(th, i, n, info);
    instant(th, std::move(i));
}

bool Reader::on_sigwait(Thread& th, const Call& c, std::string&)
{
    bool interrupted = c.interrupted();
    auto args = split_args(c.args);
    // sigwait and sigwaitinfo wait without a timeout; strace sees rt_sigtimedwait for all three.
    bool timed = args.size() > 2 && args[2] != "NULL";
    std::string name = timed ? "sigtimedwait" : "sigwait";
    if (c.result.starts_with("-1 EAGAIN"))
        name += ", timed out";
    // With a timeout of zero the call only looks at what is pending, so there is no wait to draw;
    // a signal it took is still drawn below.
    if (!timed || micros(args[2]) > 0)
        span(th, {.kind = Kind::wait, .label = name, .start = c.at, .end = c.at + c.took, .cut_short = interrupted});
    size_t open = c.result.find('(');
    // strace writes the signal's name in parentheses after its number, as "10 (SIGUSR1)". An error
    // has its message there, which names no signal, so n is 0 and nothing is taken.
    if (int n = open == std::string::npos ? 0 : signal_number(c.result.substr(open + 1, c.result.find(')') - open - 1)))
        take(th, n, c.at + c.took, args.size() > 1 ? args[1] : std::string_view{}, name);
    return true;
}

bool Reader::on_child_wait(Thread& th, const Call& c, std::string&)
{
    bool interrupted = c.interrupted();
    bool no_hang = c.args.find("WNOHANG") != std::string::npos;
    // With WNOHANG the call does not wait, but it may still reap a child, so the rest runs either
    // way.
    if (!no_hang)
        span(th, {.kind = Kind::wait, .label = c.name, .start = c.at, .end = c.at + c.took, .cut_short = interrupted});
    long child = static_cast<long>(number(c.result));
    auto args = split_args(c.args);
    bool reaped = false;
    // waitid returns 0 and not the child's pid, which is in the siginfo it fills. A stop or a
    // continuing reaps no one, and WNOWAIT leaves the child to be waited for again.
    if (c.name == "waitid" && c.result == "0") {
        std::string_view info = args.size() > 2 ? args[2] : std::string_view{};
        child = static_cast<long>(number(field(info, "si_pid")));
        std::string_view code = field(info, "si_code");
        reaped = (code == "CLD_EXITED" || code == "CLD_KILLED" || code == "CLD_DUMPED") &&
                 c.args.find("WNOWAIT") == std::string::npos;
    } else if (c.name == "wait4" && args.size() > 2) {
        // A status says what it reports; with none, only a wait for ends reports one.
        std::string_view status = args[1], options = args[2];
        reaped = status.find("WIFEXITED") != std::string_view::npos || status.find("WIFSIGNALED") != std::string_view::npos ||
                 (status == "NULL" && options.find("WUNTRACED") == std::string_view::npos &&
                  options.find("WSTOPPED") == std::string_view::npos && options.find("WCONTINUED") == std::string_view::npos);
    }
    // wait4 gives 0 when WNOHANG finds no child ready, and -1 on an error.
    if (child <= 0 || !reaped)
        return true;
    Instant i{.kind = Kind::reap, .label = "reaps " + std::to_string(child), .at = c.at + c.took};
    // If the child's end is in the trace, the reaping is joined to it and its label says how the
    // child ended. Otherwise the label has the pid alone.
    if (auto e = exits_.find(child); e != exits_.end()) {
        i.label += " (" + e->second.label + ")";
        i.raised_at = e->second.at;
        i.raised_on = e->second.track;
        // strace's times of two processes' lines may be out of order by a little;
        // the end came first.
        i.at = std::max(i.at, e->second.at);
    }
    instant(th, std::move(i));
    return true;
}

bool Reader::on_read(Thread& th, const Call& c, std::string&)
{
    bool interrupted = c.interrupted();
    auto args = split_args(c.args);
    long fd = static_cast<long>(number(args.at(0)));
    // An error, or the "?" strace prints for a call it saw no return from, counts as nothing read.
    long long got = c.result.starts_with("-") || c.result.starts_with("?") ? 0 : number(c.result);
    long long done = c.at + c.took;
    // Followed descriptors are looked up before the test for standard input, so a signalfd or
    // timerfd that has number 0 is still decoded as one.
    auto found = process(th).fds.find(fd);
    if (found != process(th).fds.end()) {
        std::string bytes = args.size() > 1 ? strace_bytes(args[1]) : "";
        std::string name = (found->second.signals ? "signalfd " : "timerfd ") + std::to_string(fd);
        span(th, {.kind = Kind::wait, .label = "read " + name, .start = c.at, .end = done, .cut_short = interrupted});
        if (got <= 0)
            return true;
        if (!found->second.signals) {
            // A timerfd read gives one 8-byte count of the expiries since the last read, so 3
            // reads "timerfd 5: 3 expiries". If the bytes cannot be had, the label leaves the
            // number out.
            auto expiries = bytes_number(bytes, 0, 8);
            std::string count = expiries ? std::to_string(*expiries) + (*expiries == 1 ? " expiry" : " expiries") : "expiries";
            instant(th, {.kind = Kind::tick, .label = name + ": " + count, .at = done, .timer = name});
            return true;
        }
        // struct signalfd_siginfo: the signal's number first, its si_code at byte 8, the sender at 12.
        for (long long k = 0; k < got / 128; ++k) {
            auto signo = bytes_number(bytes, static_cast<size_t>(k * 128), 4);
            // strace may print only the start of a long buffer, while the result still tells how
            // many records were read. With 384 bytes read and only the first record readable, the
            // loop stops at k = 1 and says "takes 2 more".
            if (!signo) {
                instant(th, {.kind = Kind::taken, .label = "takes " + std::to_string(got / 128 - k) + " more (" + name + ")",
                             .at = done});
                break;
            }
            auto code = bytes_number(bytes, static_cast<size_t>(k * 128 + 8), 4);
            // The text is put together in the form strace gives a siginfo, as "si_pid=1234,
            // si_code=SI_USER}", because take and sent look for those fields in it.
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
        // strace prints a newline as two characters, a backslash and an n. "ls" and Enter is thus
        // a line, while Enter alone, just those two characters, is a key. One byte may print as
        // several characters, so a key is told by the count read, not by the length of the text.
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
    if (args.size() < 2 || (args[0] != "1" && args[0] != "2"))
        return true;
    Instant w{.kind = Kind::write, .label = "write " + shortened(args[1], 40), .at = c.at, .text = std::string(args[1])};
    // The error's name is cut from between "-1 " and the next space: "-1 EPIPE (Broken pipe)"
    // gives "EPIPE". The text is cleared since none of it was written.
    if (c.result.starts_with("-1 ")) {  // it wrote nothing
        w.label += ": failed, " + c.result.substr(3, c.result.find(' ', 3) - 3);
        w.text.clear();
    }
    instant(th, std::move(w));
    return true;
}

bool Reader::on_send(Thread& th, const Call& c, std::string&)
{
    auto args = split_args(c.args);
    bool to_thread = c.name == "tgkill" || c.name == "rt_tgsigqueueinfo" || c.name == "tkill";
    // The signal's place among the arguments: third where a process and a thread are both given,
    // second otherwise. The target is always the argument before it.
    size_t at = c.name == "tgkill" || c.name == "rt_tgsigqueueinfo" ? 2 : 1;
    if (args.size() <= at || !c.result.starts_with("0"))
        return true;
    int n = signal_number(args[at]);
    // Signal 0 only asks whether the target exists; nothing is sent, so nothing may wait in sends_
    // for an arrival.
    if (n <= 0)
        return true;
    long target = static_cast<long>(number(args[at - 1]));
    const long pid = process(th).pid;
    bool own = to_thread ? target == th.tid : target == pid;
    std::string sig = signal_name(n);
    std::string label = "sends " + sig;
    // 0 and -1 have meanings of their own and must be tested before the other negative targets,
    // where -1234 means process group 1234.
    if (!own)
        label += target == 0 ? " to its process group" : target == -1 ? " to every process it may"
                 : target < 0 ? " to process group " + std::to_string(-target)
                              : " to " + std::to_string(target);
    std::string call = c.name;
    bool same_process = to_thread ? threads_.count(target) && threads_.at(target).process == th.process : own;
    std::string by = own            ? "raised by " + who(th) + "'s " + call
                     : same_process ? "sent by " + who(th) + "'s " + call
                                    : "sent by " + std::to_string(pid) + "'s " + call;
    // The send waits here, under its signal's number, until sent finds the arrival it caused. Both
    // wordings are kept because a send to a group may reach other processes and the sender itself,
    // which is known only at the arrival.
    sends_[n].push_back({.from_pid = pid, .target = target, .to_thread = to_thread, .at = c.at, .track = here(th),
                         .by = by, .by_itself = "raised by " + who(th) + "'s " + call});
    instant(th, {.kind = Kind::send, .label = label, .at = c.at, .signal = sig});
    return true;
}

// Where a signal that arrived came from: a send in the trace (kill, tgkill...), a
// child's end, stop or continuing (SIGCHLD), a write to a pipe no one reads
// (SIGPIPE), or a process outside the trace. An end by SIGKILL, which shows no
// delivery, from its send.
void Reader::sent(Thread& th, Instant& arrival, int n, std::string_view info)
{
    long from = 0;
    if (size_t p = info.find("si_pid="); p != std::string_view::npos)
        from = static_cast<long>(number(info.substr(p + 7)));
    const std::string& code = arrival.code;
    const long pid = process(th).pid;
    auto raised = [&](long long at, int track, std::string by) {
        // strace's times of two processes' lines may be out of order by a little; what
        // raised a signal came before it.
        arrival.raised_at = std::min(at, arrival.at);
        arrival.raised_on = track;
        arrival.raised_by = std::move(by);
    };
    // Only a SIGCHLD the kernel raised for a child has a CLD_ code; one sent by kill goes on to
    // the search of the sends below.
    if (n == SIGCHLD && code.starts_with("CLD_")) {
        std::string child = std::to_string(from);
        if (auto e = exits_.find(from); e != exits_.end() && (code == "CLD_EXITED" || code == "CLD_KILLED" ||
                                                              code == "CLD_DUMPED")) {
            raised(e->second.at, e->second.track, "raised by the end of " + child);
        } else if (auto s = stops_.find(from); s != stops_.end() && (code == "CLD_STOPPED" || code == "CLD_CONTINUED")) {
            Span& stop = t_.spans[s->second.span];
            if (code == "CLD_STOPPED") {
                raised(stop.start, s->second.track, "raised by the stop of " + child);
            } else {
                // Continued by now, whether or not its next line has shown yet.
                for (auto& [tid, other] : threads_)
                    if (other.stop == s->second.span) {
                        // The end is set before raised reads it below. Resetting the thread's stop
                        // marks it as running again, so a later stop opens a span of its own.
                        stop.end = arrival.at;
                        other.stop.reset();
                    }
                raised(stop.end, s->second.track, "raised by the continuing of " + child);
            }
        }
        return;
    }
    // The kernel reports this SIGPIPE as SI_USER from the process itself, just like a kill of its
    // own. The failed write is therefore tried before the sends.
    if (n == SIGPIPE && th.epipe && from == pid && code == "SI_USER") {
        raised(th.epipe->at, th.epipe->track, "raised by " + th.epipe->by);
        return;
    }
    // Sent by a call (kill, tgkill; sigqueue with a code of the sender's own), not by the kernel.
    bool killed = arrival.kind == Kind::exit;
    // A signal from the kernel must not use up a send of the same number. An end by SIGKILL is let
    // through, having no siginfo to give a code.
    if (!killed && (!code.starts_with("SI_") || code == "SI_KERNEL" || code == "SI_TIMER" || code == "SI_SIGIO"))
        return;
    if (auto pending = sends_.find(n); pending != sends_.end()) {
        std::vector<Send>& on_way = pending->second;
        // A send to a thread must name this thread; one to a process must name this one or be to a
        // group or to all, whose membership is not checked. The sender must also be the one the
        // siginfo names, except for an end, which names none.
        auto ours = [&](const Send& s) {
            bool to_us = s.to_thread ? s.target == th.tid : s.target == pid || s.target <= 0;
            return to_us && (killed || s.from_pid == from);
        };
        // Sends are kept in the order they were read, so the first match is the oldest.
        if (auto first = std::find_if(on_way.begin(), on_way.end(), ours); first != on_way.end()) {
            // A send to a whole group reaches its sender too: there it raised its own signal.
            bool itself = !first->to_thread && first->target <= 0 && first->from_pid == pid;
            // first is read here because the erasing below invalidates it.
            raised(first->at, first->track, itself ? first->by_itself : first->by);
            // A standard signal sent again while pending is one signal: those sends arrived with it.
            if (n < SIGRTMIN)
                on_way.erase(std::remove_if(first, on_way.end(), ours), on_way.end());
            else
                on_way.erase(first);
            // Erasing the entry ends the life of on_way too, so neither may be used after this.
            if (on_way.empty())
                sends_.erase(pending);
            return;
        }
    }
    // A sender within the trace whose call was not matched is left unsaid. For one outside, no
    // time of raising is known, so settle_hold has to go by how soon the delivery came.
    if (from > 0 && !std::any_of(processes_.begin(), processes_.end(), [&](const auto& p) { return p.pid == from; })) {
        arrival.raised_by = "sent by process " + std::to_string(from) + ", outside the trace";
    }
}

}  // namespace timeline::reading
