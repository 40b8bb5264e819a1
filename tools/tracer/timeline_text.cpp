/*
 * Puts a timeline into words, one line for each event shown. write_text makes a small sortable
 * record for each span and instant, orders the records by time and rank, and builds an event's
 * words only when its line goes out; as_text runs the same into a string. span_text words what
 * lasted and instant_text what happened at one moment. A handler's line also depends on exits and
 * stops found elsewhere in the timeline, so around gathers those once, after the sort and before
 * the first event is written.
 */
#include "timeline_text.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

namespace timeline {

namespace {

std::string secs(long long us) { return moment(us) + " s"; }

std::string by_what(const Span& s)
{
    // Asked for spans cut short; with no name in cut_by the line still says that some signal did
    // it.
    return s.cut_by.empty() ? "by a signal" : "by " + s.cut_by;
}

// ", begun again after SIGCHLD": a call the kernel began again, one call to the program.
std::string again(const Span& s)
{
    return s.restarted_after.empty() ? "" : ", begun again after " + s.restarted_after;
}

// What a handler's line looks up, gathered once: the processes' ends and the
// stops, by time, so that each handler finds its own without a pass over all.
struct Around {
    // A multimap, since two processes may exit in the same microsecond.
    std::multimap<long long, int> exits;  // at: track
    std::map<int, std::multimap<long long, long long>> stops;  // track: start, end
};

Around around(const Timeline& t)
{
    Around a;
    for (const auto& i : t.instants)
        if (i.kind == Kind::exit)
            a.exits.emplace(i.at, i.track);
    for (const auto& o : t.spans)
        if (o.kind == Kind::stop)
            a.stops[o.track].emplace(o.start, o.end);
    return a;
}

std::string span_text(const Timeline& t, const Around& a, const Span& s)
{
    long long lasted = s.end - s.start;
    switch (s.kind) {
    case Kind::handler: {
        bool ended_inside = false, returned = true;
        // An exit counts when its time equals the handler's end exactly and its track is at least
        // the one just below the handler's. For a handler on track 2, exits on tracks 1 and up
        // count, one on track 0 does not.
        auto [from, to] = a.exits.equal_range(s.end);
        for (auto e = from; e != to; ++e)
            ended_inside = ended_inside || e->second >= s.track - 1;
        long long stopped = 0;
        // Adds up the stops that lie wholly within the handler. For a handler from 1000 to 9000, a
        // stop from 2000 to 5000 adds 3000, and one from 8000 to 9500 adds nothing.
        if (auto on = a.stops.find(s.track); on != a.stops.end())
            for (auto o = on->second.lower_bound(s.start); o != on->second.end() && o->first <= s.end; ++o)
                if (o->second <= s.end)
                    stopped += o->second - o->first;
        // A handler whose end is the trace's own end was still running as far as the trace shows,
        // so it does not count as returned.
        returned = !ended_inside && s.left_by.empty() && s.end < t.end;
        std::string how = ended_inside        ? ", the program ended inside it"
                          : s.left_by == "execve" ? ", left by execve at " + moment(s.end) + " (another program)"
                          : !s.left_by.empty() ? ", left by " + s.left_by + " at " + moment(s.end) +
                                                     " (it set the mask and never returned)"
                          : returned           ? ", returned at " + moment(s.end)
                                               : ", never returned by the end of the trace";
        return s.signal + " handler: " + secs(lasted) + (stopped > 0 ? " (stopped for " + secs(stopped) + " of it)" : "") +
               how;
    }
    case Kind::stop:
        return s.label + " for " + secs(lasted) +
               (s.end < t.end ? ", continued (its next call at " + moment(s.end) + ")" : ", till the end of the trace");
    case Kind::sleep:
        // The label is kept up to its first comma; with no comma, find gives npos and the whole
        // label stays.
        return s.label.substr(0, s.label.find(',')) +
               (s.cut_short ? ": cut short after " + secs(lasted) + " " + by_what(s) : ": slept " + secs(lasted)) +
               again(s);
    case Kind::wait:
    case Kind::read:
        return s.label + (s.cut_short ? ": cut short after " + secs(lasted) + " " + by_what(s) : ": " + secs(lasted)) +
               again(s);
    case Kind::signal_key: {
        // The label's own wording picks the sentence: the key is what stands before ": ", and the
        // two endings tested below decide whether a wait is told. Changing how these labels are
        // worded changes this output.
        std::string key = s.label.substr(0, s.label.find(": "));
        if (s.label.ends_with("never delivered"))
            return key + " pressed: " + s.signal + " never delivered";
        std::string how = s.taken ? " taken" : " delivered";
        if (s.label.ends_with("at once"))
            return key + " pressed: " + s.signal + how + " at once";
        return key + " pressed: " + s.signal + " waited " + secs(lasted) + "," + how + " at " + moment(s.end);
    }
    default:
        return s.label;
    }
}

std::string instant_text(const Instant& i)
{
    bool delivered = i.kind == Kind::signal || i.kind == Kind::tick;
    if (i.kind == Kind::exit && !i.raised_by.empty())  // a SIGKILL's
        return i.label + "; " + i.raised_by + " at " + moment(i.raised_at);
    if (!delivered && i.kind != Kind::taken)
        return i.label;
    // "SIGINT delivered" to a handler; else the label says what its action did.
    std::string text = !delivered || !i.action.empty()
                           ? i.label
                           : i.label.substr(0, i.signal.size()) + " delivered" + i.label.substr(i.signal.size());
    // With neither signal nor action, the text built above would begin with " delivered", so the
    // bare label is given instead.
    if (i.kind == Kind::tick && i.signal.empty())
        return i.label;  // a timerfd's read
    // A raised_at below zero means the time is not known. A known time with no raised_by also
    // counts as a key's press.
    bool key = i.raised_by == "its key" || (i.raised_by.empty() && i.raised_at >= 0);
    // Less than a millisecond counts as at once: pressed at 2000000 and delivered at 2000400 is at
    // once, while delivery at 2001000 is told as a wait.
    if (key && i.at - i.raised_at < 1000)
        text += ", at once from its key";
    else if (key)
        text += "; its key was pressed " + secs(i.at - i.raised_at) + " before, at " + moment(i.raised_at);
    else if (!i.raised_by.empty() && i.raised_at >= 0)
        text += "; " + i.raised_by + " at " + moment(i.raised_at);
    else if (!i.raised_by.empty())
        text += "; " + i.raised_by;
    else if (!i.held_by.empty())
        text += "; when it was raised strace cannot see";
    return text;
}

}  // namespace

void write_text(std::ostream& out, const Timeline& t, const std::string& program)
{
    // Each event's place in time, its text made only as it is written.
    struct Line {
        long long at;
        int rank;  // at one time: a delivery, then the handler it starts, then the rest
        bool span;
        size_t index;
    };
    std::vector<Line> lines;
    lines.reserve(t.spans.size() + t.instants.size());
    for (size_t k = 0; k < t.spans.size(); ++k)
        lines.push_back({t.spans[k].start, 1, true, k});
    for (size_t k = 0; k < t.instants.size(); ++k) {
        const Instant& i = t.instants[k];
        if (i.kind == Kind::typed && !i.signal.empty())
            continue;  // its signal key's line says it
        // A tick that brought a signal ranks as a delivery, so it comes before the handler that
        // starts at the same time.
        bool delivery = i.kind == Kind::signal || (i.kind == Kind::tick && !i.signal.empty());
        lines.push_back({i.at, delivery ? 0 : 2, false, k});
    }
    // Stable, so events equal in time and rank keep the timeline's order, spans and instants each
    // among themselves.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.at != b.at ? a.at < b.at : a.rank < b.rank; });
    const Around a = around(t);
    out << program << ": one line per event, seconds since it started, indented by handler depth\n";
    for (const auto& l : lines) {
        int track = l.span ? t.spans[l.index].track : t.instants[l.index].track;
        // at() throws for a track the timeline does not have; a negative one becomes a huge index
        // and throws too.
        const Track& tr = t.tracks.at(static_cast<size_t>(track));
        std::string time = moment(l.at);
        // With several processes, each line says whose it is; a helper thread's, whose it is too.
        std::string where = tr.thread != 0 ? tr.name + ": " : "";
        // A negative process turns into a huge size_t and fails this test, so such a track's lines
        // carry no owner.
        if (t.processes.size() > 1 && tr.thread == 0 && static_cast<size_t>(tr.process) < t.processes.size())
            where = std::to_string(t.processes[static_cast<size_t>(tr.process)].pid) + " " +
                    t.processes[static_cast<size_t>(tr.process)].name + ": ";
        // Times are set right in 8 columns: one of 5 characters gets 3 spaces. The test comes
        // before the subtraction because an unsigned size would wrap for a longer time, which is
        // written whole.
        out << std::string(time.size() < 8 ? 8 - time.size() : 0, ' ') << time << "  "
            << std::string(2 * static_cast<size_t>(tr.depth), ' ') << where
            << (l.span ? span_text(t, a, t.spans[l.index]) : instant_text(t.instants[l.index])) << '\n';
    }
}

std::string as_text(const Timeline& t, const std::string& program)
{
    std::ostringstream out;
    write_text(out, t, program);
    return out.str();
}

}  // namespace timeline
