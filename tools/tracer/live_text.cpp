/*
 * Prints a growing trace as text, a batch of lines at each write(). A call queues the indices of
 * the events new in the trace, takes out those the trace reports as settled, sorts them and sends
 * their lines in one piece through out(). Each line() puts its event in a small timeline and lets
 * as_text word it. Positions carry over between calls, so each call needs the same trace, with its
 * earlier events still in place.
 */
#include "live_text.h"

#include <algorithm>

#include "timeline_text.h"
#include "write_all.h"

namespace timeline {

LiveText::LiveText(int fd, const std::string& program) : fd_(fd), program_(program)
{
    out(program + ": as it happens, one line per event once the trace has shown it whole (a span's when it "
                  "ends), seconds since it started, indented by handler depth\n");
}

bool LiveText::write(const LiveTrace& trace)
{
    const Timeline& t = trace.so_far();
    for (; spans_ < t.spans.size(); ++spans_)
        waiting_spans_.push_back(spans_);
    for (; instants_ < t.instants.size(); ++instants_)
        waiting_instants_.push_back(instants_);
    // Those settled since, in the whole text's order: by time, a delivery before the
    // handler it starts, that before the rest.
    struct Ready {
        long long at;
        int rank;
        bool span;
        size_t k;
    };
    std::vector<Ready> ready;
    // The predicate does two jobs: it moves a settled span to ready and drops it from the queue.
    // The others stay and are asked about again at the next call.
    std::erase_if(waiting_spans_, [&](size_t k) {
        if (!trace.settled_span(k))
            return false;
        ready.push_back({t.spans[k].start, 1, true, k});
        return true;
    });
    std::erase_if(waiting_instants_, [&](size_t k) {
        if (!trace.settled_instant(k))
            return false;
        const Instant& i = t.instants[k];
        // A tick counts as a delivery only when it names a signal.
        bool delivery = i.kind == Kind::signal || (i.kind == Kind::tick && !i.signal.empty());
        ready.push_back({i.at, delivery ? 0 : 2, false, k});
        return true;
    });
    if (ready.empty())
        return !failed_;
    // With a delivery, its handler and a write all at 5000, the ranks 0, 1 and 2 put them in that
    // order.
    std::stable_sort(ready.begin(), ready.end(),
                     [](const Ready& a, const Ready& b) { return a.at != b.at ? a.at < b.at : a.rank < b.rank; });
    // Done for the whole batch before any line is made, because line() searches both lists: a
    // handler may settle together with a stop inside it or the exit that ended it.
    for (const Ready& r : ready) {
        if (r.span && t.spans[r.k].kind == Kind::stop)
            stops_.push_back(t.spans[r.k]);
        if (!r.span && t.instants[r.k].kind == Kind::exit)
            exits_.push_back(t.instants[r.k]);
    }
    std::string text;
    for (const Ready& r : ready)
        text += r.span ? line(trace, t.spans[r.k]) : line(trace, t.instants[r.k]);
    return out(text);
}

bool LiveText::close(const std::string& last)
{
    return out(program_ + ": " + last + "\n");
}

// As the whole text writes it: the event alone in a timeline of its own, with its
// track and the processes so far, and for a handler the stops in it.
std::string LiveText::line(const LiveTrace& trace, const Span& s) const
{
    const Timeline& t = trace.so_far();
    int process = t.tracks.at(static_cast<size_t>(s.track)).process;
    // A span counts as ended by its process when an exit of the same process has exactly the
    // span's end time.
    bool with_its_process = std::any_of(exits_.begin(), exits_.end(), [&](const Instant& e) {
        return e.at == s.end && t.tracks.at(static_cast<size_t>(e.track)).process == process;
    });
    if (s.kind == Kind::handler && with_its_process)
        return "";
    Timeline one;
    one.processes = trace.processes();
    one.tracks.push_back(trace.named(s.track));
    one.spans.push_back(s);
    // The small timeline has one track, so the event's index into the full list must become 0.
    one.spans.back().track = 0;
    if (s.kind == Kind::handler)
        for (const Span& stop : stops_)
            if (stop.track == s.track && stop.start >= s.start && stop.end <= s.end) {
                one.spans.push_back(stop);
                one.spans.back().track = 0;
            }
    // What ended with its process lasted till the end of the trace; the rest, before it.
    one.end = with_its_process ? s.end : std::max(t.end, s.end + 1);
    std::string text = as_text(one, program_);
    // Skips as_text's heading and keeps just the next line, the span's own; stops added above may
    // have lines after it.
    size_t from = text.find('\n') + 1;
    return text.substr(from, text.find('\n', from) + 1 - from);
}

std::string LiveText::line(const LiveTrace& trace, const Instant& i) const
{
    Timeline one;
    one.processes = trace.processes();
    one.tracks.push_back(trace.named(i.track));
    one.instants.push_back(i);
    one.instants.back().track = 0;
    one.end = std::max(trace.so_far().end, i.at);
    std::string text = as_text(one, program_);
    return text.substr(text.find('\n') + 1);
}

bool LiveText::out(const std::string& text)
{
    // One failed write stops all later output, and every later call returns false.
    if (!failed_ && !write_all(fd_, text.data(), text.size()))
        failed_ = true;
    return !failed_;
}

}  // namespace timeline
