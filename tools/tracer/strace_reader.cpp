// Reading strace's trace of a run into its timeline (timeline.h), a line at a time:
// a signal's delivery, a process's end, or a call, each call to the reader of its
// kind. strace_reader.h says which file follows what.
#include "strace_reader.h"

namespace timeline::reading {

// The calls the reader follows; any other call's line only moves the clock on.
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

bool Reader::line(std::string_view text, int line_number, std::string& why)
{
    number_ = line_number;
    Head head;
    if (!read_head(text, head, why))
        return false;
    if (!start_) {
        start_ = head.at;
        t_.epoch = head.at;
    }
    long long at = head.at - *start_;
    note(at);

    Thread& th = thread_of(head.pid, at);
    continued(th, at, head.rest);
    resolve_action(th, head.rest);
    if (head.rest.starts_with("--- "))
        return delivery(th, at, head.rest.substr(4), why);
    if (head.rest.starts_with("+++ ")) {
        ended(th, at, head.rest.substr(4));
        return true;
    }
    std::optional<Call> c;
    if (!read_call(head.rest, at, th.unfinished, c, why))
        return false;
    if (!c)
        return true;  // its first half: the rest comes on a later line
    if (c->result == "?" && c->took == 0)
        c->took = at - c->at;  // ended with its process: strace gives it no time of its own
    note(c->at + c->took);
    return call(th, *c, why);
}

bool Reader::call(Thread& th, const Call& c, std::string& why)
{
    SignalSet was = th.mask;
    th.window.reset();
    th.cut.reset();
    th.epipe.reset();
    Unblocker unblocker = unblocker_of(th, c);
    int track = here(th);
    std::string by = who(th) + "'s " + c.name;
    if (!dispatch_call(th, c, why))
        return false;
    // The SIGPIPE that follows a write to a pipe no one reads is that write's.
    if (c.result.starts_with("-1 EPIPE")) {
        auto args = split_args(c.args);
        std::string fd = args.empty() ? "" : std::string(args[0]);
        th.epipe = Epipe{c.at, track, by + (fd.empty() ? "" : " to " + fd) + " (no reader)"};
    }
    th.just_unblocked = was & ~th.mask;
    th.unblocker = unblocker;
    return true;
}

bool Reader::dispatch(Thread& th, const Call& c, std::string& why)
{
    auto reader = calls_.find(c.name);
    return reader == calls_.end() || (this->*(reader->second))(th, c, why);
}

void Reader::finish()
{
    // A trace cut off (the program killed under strace): what is open ends with it.
    for (auto& [pid, th] : threads_) {
        for (const Open& o : th.open)
            t_.spans[o.span].end = t_.end;
        if (th.stop)
            t_.spans[*th.stop].end = t_.end;
        if (th.unfinished && th.unfinished->text.starts_with("read(0,"))
            span(th, {.kind = Kind::read, .label = "read", .start = th.unfinished->at, .end = t_.end});
    }
    // Where a handler left by siglongjmp ended, for a second reading.
    for (auto [delivered, setmask] : jumps_.first_setmask)
        jumps_.at.insert(setmask);
    for (const auto& p : processes_)
        t_.processes.push_back({p.pid, p.name});
    order_tracks();
    // Mostly in order already: sorted only where not, as a sort takes a copy of half of them.
    auto by_start = [](const Span& a, const Span& b) { return a.start < b.start; };
    auto by_time = [](const Instant& a, const Instant& b) { return a.at < b.at; };
    if (!std::is_sorted(t_.spans.begin(), t_.spans.end(), by_start))
        std::stable_sort(t_.spans.begin(), t_.spans.end(), by_start);
    if (!std::is_sorted(t_.instants.begin(), t_.instants.end(), by_time))
        std::stable_sort(t_.instants.begin(), t_.instants.end(), by_time);
}

bool Reader::settled_span(size_t k) const
{
    for (const auto& [tid, th] : threads_) {
        if (th.cut == k || th.stop == k)
            return false;
        for (const Open& o : th.open)
            if (o.span == k)
                return false;
        for (const Restart& r : th.restarts)
            if (r.span == k)
                return false;
    }
    return true;
}

bool Reader::settled_instant(size_t k) const
{
    for (const auto& [tid, th] : threads_) {
        if (th.pending_action && th.pending_action->instant == k)
            return false;
        for (const Restart& r : th.restarts)
            if (r.write == k)
                return false;
    }
    return true;
}

namespace {

// False, with why naming the line, where it cannot be read.
bool read_line(Reader& reader, std::string_view line, int number, std::string& why)
{
    if (line.empty() || reader.line(line, number, why))
        return true;
    why = "line " + std::to_string(number) + ": " + why + ": " + std::string(line.substr(0, 120));
    return false;
}

// The second reading of a run with handlers left by siglongjmp, leaving each where it jumped.
bool read_again(const std::function<bool(std::string&)>& again, const Jumps& first, Timeline& out, std::string& why)
{
    Jumps jumps{.first_setmask = {}, .at = first.at};
    Reader reader(out, jumps);
    int number = 0;
    for (std::string line; again(line);)
        if (!read_line(reader, line, ++number, why))
            return false;
    reader.finish();
    return true;
}

}  // namespace

}  // namespace timeline::reading

namespace timeline {

using reading::Jumps;

bool read_strace(std::string_view text, Timeline& out, std::string& why)
{
    auto lines = [text](std::string& line) mutable {
        if (text.empty())
            return false;
        size_t nl = text.find('\n');
        line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        return true;
    };
    LiveTrace whole;
    return whole.more(text, why) && whole.finish(lines, out, why);
}

struct LiveTrace::State {
    Timeline t;
    Jumps jumps;
    reading::Reader reader{t, jumps};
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
        if (!reading::read_line(s.reader, std::string_view(s.partial).substr(from, nl - from), ++s.number, why))
            return false;
    }
    s.partial.erase(0, from);
    return true;
}

bool LiveTrace::finish(const std::function<bool(std::string&)>& again, Timeline& out, std::string& why)
{
    State& s = *state_;
    // A last line with no newline: strace was ended as it wrote it.
    if (!s.partial.empty() && !reading::read_line(s.reader, s.partial, ++s.number, why))
        return false;
    s.partial.clear();
    s.reader.finish();
    if (s.jumps.at.empty()) {
        out = std::move(s.t);
        return true;
    }
    s.t = Timeline{};  // the first reading has told where the jumps were
    out = Timeline{};
    return reading::read_again(again, s.jumps, out, why);
}

const Timeline& LiveTrace::so_far() const { return state_->t; }
bool LiveTrace::settled_span(size_t k) const { return state_->reader.settled_span(k); }
bool LiveTrace::settled_instant(size_t k) const { return state_->reader.settled_instant(k); }

Track LiveTrace::named(int track) const
{
    Track tr = state_->t.tracks.at(static_cast<size_t>(track));
    tr.name = state_->reader.track_name(tr);
    return tr;
}

std::vector<Process> LiveTrace::processes() const
{
    std::vector<Process> out;
    for (const auto& p : state_->reader.processes())
        out.push_back({p.pid, p.name});
    return out;
}
bool LiveTrace::started() const { return state_->reader.started(); }
std::string LiveTrace::exec_failure() const { return state_->reader.exec_failure(); }

}  // namespace timeline
