// The trace reader's processes and threads: each made where it first shows, with
// what it takes from its maker; ended, continued after a stop, given another
// program; and the tracks they are drawn on.
#include "strace_reader.h"

#include <utility>

namespace timeline::reading {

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
    // As its track is named.
    return th.index == 0 ? "the main flow" : th.index == 1 ? "the helper thread" : "the helper thread " + std::to_string(th.index);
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
            if (other.unfinished && (other.unfinished->text.starts_with("clone") ||
                                     other.unfinished->text.starts_with("fork") ||
                                     other.unfinished->text.starts_with("vfork"))) {
                maker = &other;
                is_thread = other.unfinished->text.find("CLONE_THREAD") != std::string::npos;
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

// A stopped thread's first line since it stopped: it was continued.
void Reader::continued(Thread& th, long long at, std::string_view rest)
{
    if (th.stop && !rest.starts_with("--- stopped by ")) {
        t_.spans[*th.stop].end = at;
        th.stop.reset();
    }
}

void Reader::ended(Thread& th, long long at, std::string_view how)
{
    // "exited with 0 +++", "killed by SIGQUIT (core dumped) +++"
    ended_in_restarts(th, at);
    if (th.index == 0) {
        Instant i{.kind = Kind::exit, .at = at};
        std::string_view text = how.substr(0, how.find(" +++"));
        i.label = std::string(text);
        if (text.starts_with("killed by ")) {
            size_t end = std::min(text.find(' ', 10), text.size());
            int n = signal_number(text.substr(10, end - 10));
            i.signal = signal_name(n);
            i.label = "killed by " + i.signal + std::string(text.substr(end));
            // SIGKILL shows no delivery: its end is where it arrived.
            if (n == SIGKILL)
                sent(th, i, n, "");
        }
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

// "execve sleep: the SIGUSR1 handler back to its default action, SIGPIPE still
// ignored, SIGQUIT still blocked": what of its signals another program keeps.
std::string Reader::exec_label(const ProcessState& p, const Thread& th, const Handlers& before) const
{
    std::vector<std::string> caught, ignored, blocked;
    for (int n = 1; n < NSIG; ++n) {
        if (before[static_cast<size_t>(n)].installed)
            caught.push_back(signal_name(n));
        else if (before[static_cast<size_t>(n)].ignored)
            ignored.push_back(signal_name(n));
        if (th.mask.test(static_cast<size_t>(n)))
            blocked.push_back(signal_name(n));
    }
    auto joined = [](const std::vector<std::string>& names) {
        std::string out;
        for (const auto& n : names)
            out += (out.empty() ? "" : ", ") + n;
        return out;
    };
    std::string label = "execve " + p.name, sep = ": ";
    if (!caught.empty())
        label += std::exchange(sep, ", ") + "the " + joined(caught) +
                 (caught.size() == 1 ? " handler back to its default action" : " handlers back to their default actions");
    if (!ignored.empty())
        label += std::exchange(sep, ", ") + joined(ignored) + " still ignored";
    if (!blocked.empty())
        label += std::exchange(sep, ", ") + joined(blocked) + " still blocked";
    return label;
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
    // its descriptors marked close-on-exec close; what it ignores and blocks it keeps.
    Handlers before = *p.handlers;
    bool again = p.started;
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
    if (!again)
        return true;  // the program's own start
    // The handlers it ran in are gone with the program.
    while (!th.open.empty()) {
        t_.spans[th.open.back().span].left_by = "execve";
        leave_handler(th, c.at + c.took);
    }
    instant(th, {.kind = Kind::exec, .label = exec_label(p, th, before), .at = c.at});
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

std::string Reader::track_name(const Track& tr) const
{
    std::string name = tr.thread == 0 ? "main flow" : "helper thread";
    if (tr.thread > 1)
        name.append(" ").append(std::to_string(tr.thread));  // not " " + ...: g++ 12 -O3 warns of it wrongly
    if (tr.depth == 1)
        name = tr.thread == 0 ? "handler" : name + ", handler";
    else if (tr.depth == 2 && tr.thread == 0)
        name = "handler in a handler";
    else if (tr.depth >= 2)
        name += ", handler depth " + std::to_string(tr.depth);
    if (processes_.size() > 1) {
        const ProcessState& p = processes_[static_cast<size_t>(tr.process)];
        name = std::to_string(p.pid) + " " + p.name + ": " + name;
    }
    return name;
}

// Tracks named, and down the page: each process, each thread's flow, then its handlers by depth.
void Reader::order_tracks()
{
    for (auto& tr : t_.tracks)
        tr.name = track_name(tr);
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
}

}  // namespace timeline::reading
