// Calls the kernel begins again after a signal. strace shows the call's first part
// ending "? ERESTARTSYS" (or ERESTARTNOINTR, ERESTARTNOHAND, ERESTART_RESTARTBLOCK),
// the signal, and the call again (restart_syscall for the last) where the kernel
// began it again; the program saw one call. Where a handler ran, the kernel began
// it again only for ERESTARTNOINTR, and for ERESTARTSYS with SA_RESTART; else the
// program saw EINTR, and the call was cut short. Where no handler ran (ignored, or
// a default action that ignores, stops or continues) it always did.
#include "strace_reader.h"

namespace timeline::reading {

namespace {

// "SIGCHLD", "SIGTSTP, SIGCONT".
std::string listed(const std::vector<std::string>& signals)
{
    std::string out;
    for (const auto& s : signals)
        out += (out.empty() ? "" : ", ") + s;
    return out;
}

}  // namespace

// A delivery on a thread whose call a signal has just interrupted: what it did to the call.
void Reader::interrupted_by(Thread& th, int n, const std::string& sig)
{
    if (th.cut) {  // the call returned -1 EINTR itself
        t_.spans[*th.cut].cut_by = sig;
        th.cut.reset();
    }
    Restart* here = restart_here(th);
    if (!here || here->decided)
        return;
    Restart& r = *here;
    const Handler& h = (*process(th).handlers)[static_cast<size_t>(n)];
    if (h.installed && !(r.how == "ERESTARTNOINTR" || (r.how == "ERESTARTSYS" && h.restarts))) {
        cut_short(th, sig);
        return;
    }
    r.decided = h.installed;
    r.through.push_back(sig);
}

// The program saw EINTR: the call ends where its first part did.
void Reader::cut_short(Thread& th, const std::string& sig)
{
    Restart& r = th.restarts.back();
    if (r.span) {
        t_.spans[*r.span].cut_short = true;
        t_.spans[*r.span].cut_by = sig;
    }
    if (r.write) {  // it wrote nothing
        Instant& w = t_.instants[*r.write];
        w.label += ", cut short by " + sig + ": nothing written";
        w.text.clear();
    }
    th.restarts.pop_back();
}

// A call at the depth of a call begun again: the same call (or restart_syscall) is
// its second part, drawn as one with the first; any other, the first was all of it.
bool Reader::resumed(Thread& th, const Call& c, std::string& why)
{
    Restart r = std::move(th.restarts.back());
    th.restarts.pop_back();
    bool again = c.name == r.name ||
                 (c.name == "restart_syscall" && c.args.find("interrupted " + r.name + " ") != std::string::npos);
    if (!again) {
        if (r.span)
            t_.spans[*r.span].cut_by = r.through.empty() ? "" : r.through.front();
        return dispatch(th, c, why);
    }
    Call whole = c;
    whole.name = r.name;
    if (c.name == "restart_syscall")
        whole.args = r.args;
    whole.at = r.at;
    whole.took = c.at + c.took - r.at;
    size_t spans_before = t_.spans.size(), instants_before = t_.instants.size();
    if (!dispatch(th, whole, why))
        return false;
    if (r.span && t_.spans.size() > spans_before) {
        Span s = std::move(t_.spans.back());
        t_.spans.pop_back();
        s.restarted_after = listed(r.through);
        t_.spans[*r.span] = std::move(s);
    }
    if (r.write && t_.instants.size() > instants_before && t_.instants.back().kind == Kind::write)
        t_.instants.pop_back();  // the first part's mark stands for it
    if (c.result.starts_with("? ERESTART")) {  // and interrupted again
        r.decided = false;
        r.how = c.result.substr(2, c.result.find(' ', 2) - 2);
        th.restarts.push_back(std::move(r));
    }
    return true;
}

// A call: a restart's second part, or a call of its own; one the kernel may begin
// again is followed till it does.
bool Reader::dispatch_call(Thread& th, const Call& c, std::string& why)
{
    if (restart_here(th))
        return resumed(th, c, why);
    size_t spans_before = t_.spans.size(), instants_before = t_.instants.size();
    if (!dispatch(th, c, why))
        return false;
    if (c.result.starts_with("? ERESTART")) {
        Restart r;
        r.depth = depth(th);
        r.name = c.name;
        r.args = c.args;
        r.how = c.result.substr(2, c.result.find(' ', 2) - 2);
        r.at = c.at;
        if (t_.spans.size() > spans_before)
            r.span = t_.spans.size() - 1;
        else if (t_.instants.size() > instants_before && t_.instants.back().kind == Kind::write)
            r.write = t_.instants.size() - 1;
        th.restarts.push_back(std::move(r));
    } else if (c.interrupted() && t_.spans.size() > spans_before) {
        th.cut = t_.spans.size() - 1;
    }
    return true;
}

// The process ended with its calls not yet begun again: they lasted till then.
void Reader::ended_in_restarts(Thread& th, long long at)
{
    for (Restart& r : th.restarts) {
        if (r.span) {
            t_.spans[*r.span].end = at;
            t_.spans[*r.span].cut_short = false;
        }
        if (r.write) {
            Instant& w = t_.instants[*r.write];
            w.label += ": nothing written, the process ended first";
            w.text.clear();
        }
    }
    th.restarts.clear();
}

// A handler left: a call of its own that a signal interrupted and that never began
// again (the handler was left by a jump) ends where its first part did.
void Reader::left_restarts(Thread& th)
{
    while (!th.restarts.empty() && th.restarts.back().depth > depth(th))
        th.restarts.pop_back();
}

Restart* Reader::restart_here(Thread& th)
{
    return !th.restarts.empty() && th.restarts.back().depth == depth(th) ? &th.restarts.back() : nullptr;
}

}  // namespace timeline::reading
