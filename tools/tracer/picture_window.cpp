#include "picture_window.h"

#include <algorithm>

namespace timeline {

namespace {

// The cuts between sorted moments, as far as the first after `to`.
std::vector<IdleCut> cuts_between(const std::vector<long long>& moments, long long to)
{
    std::vector<IdleCut> out;
    for (size_t k = 1; k < moments.size() && moments[k] <= to; ++k)
        if (moments[k] - moments[k - 1] >= idle_least)
            out.push_back({moments[k - 1] + idle_kept, moments[k] - idle_kept});
    return out;
}

}  // namespace

std::vector<IdleCut> idle_cuts(const Timeline& t)
{
    std::vector<long long> moments{0, t.end};
    for (const auto& s : t.spans) {
        moments.push_back(s.start);
        moments.push_back(s.end);
    }
    for (const auto& i : t.instants)
        moments.push_back(i.at);
    std::sort(moments.begin(), moments.end());
    return cuts_between(moments, moments.back());
}

double shown_seconds(const std::vector<IdleCut>& cuts, long long us)
{
    long long left_out = 0;
    for (const auto& c : cuts)
        if (us >= c.to)
            left_out += c.to - c.from;
        else if (us > c.from)
            left_out += us - c.from;
    return (us - left_out) / 1e6;
}

size_t events_in(const Timeline& t, Window w)
{
    long long to = w.to < 0 ? t.end : w.to;
    auto spans = std::count_if(t.spans.begin(), t.spans.end(),
                               [&](const Span& s) { return s.start <= to && s.end >= w.from; });
    auto instants = std::count_if(t.instants.begin(), t.instants.end(),
                                  [&](const Instant& i) { return i.at >= w.from && i.at <= to; });
    return static_cast<size_t>(spans + instants);
}

Window detail_window(const Timeline& t, Window asked, Bound* why)
{
    long long from = std::clamp(asked.from, 0LL, t.end);
    long long to = asked.to < 0 ? t.end : std::clamp(asked.to, from, t.end);
    // As far as window_events go: the spans already running at its start, then
    // every event by its start, the window ending before the first left out.
    size_t running = 0;
    std::vector<long long> starts;
    for (const auto& s : t.spans) {
        if (s.start < from && s.end >= from)
            ++running;
        else if (s.start >= from && s.start <= to)
            starts.push_back(s.start);
    }
    for (const auto& i : t.instants)
        if (i.at >= from && i.at <= to)
            starts.push_back(i.at);
    // With nothing beginning in it, nothing can be left out: as asked.
    if (running + starts.size() > window_events && !starts.empty()) {
        size_t room = window_events > running ? window_events - running : 0;
        std::nth_element(starts.begin(), starts.begin() + static_cast<long>(room), starts.end());
        to = std::max(from, starts[room] - 1);
        if (why)
            *why = Bound::events;
    }
    // Then as far as window_seconds go across, its long idle stretches cut short
    // as the picture cuts them.
    std::vector<long long> moments{from, to};
    for (const auto& s : t.spans)
        if (s.start <= to && s.end >= from) {
            moments.push_back(std::max(s.start, from));
            moments.push_back(std::min(s.end, to));
        }
    for (const auto& i : t.instants)
        if (i.at >= from && i.at <= to)
            moments.push_back(i.at);
    std::sort(moments.begin(), moments.end());
    long long room = static_cast<long long>(window_seconds * 1e6);
    for (size_t k = 1; k < moments.size(); ++k) {
        long long gap = moments[k] - moments[k - 1];
        long long shown = gap >= idle_least ? 2 * idle_kept : gap;
        if (shown > room) {
            // Its end inside this stretch, short enough then to be drawn whole.
            to = moments[k - 1] + room;
            if (why)
                *why = Bound::width;
            break;
        }
        room -= shown;
    }
    // And no denser in any part than it can be drawn: where half of window_events
    // would fall in a tenth of its width (a burst of keys still fits), a run turning
    // dense after a sparse start, it ends a few events into them, where it turned.
    // The marks' places across, as the picture cuts idle stretches.
    std::vector<IdleCut> cuts = cuts_between(moments, to);
    std::erase_if(starts, [&](long long at) { return at > to; });
    std::sort(starts.begin(), starts.end());
    const size_t dense = window_events / 2;
    double least = 0;  // the least width of dense + 1 marks in a row
    for (size_t k = dense; k < starts.size(); ++k) {
        double across = shown_seconds(cuts, starts[k]) - shown_seconds(cuts, from);
        double these = shown_seconds(cuts, starts[k]) - shown_seconds(cuts, starts[k - dense]);
        least = k == dense ? these : std::min(least, these);
        if (across > 10 * least) {
            to = std::max(from, starts[k - dense + dense / 8] - 1);
            if (why)
                *why = Bound::density;
            break;
        }
    }
    return {from, to};
}

Timeline window_of(const Timeline& t, Window w)
{
    Timeline part;
    part.processes = t.processes;
    part.epoch = t.epoch;
    part.end = w.to - w.from;
    std::vector<bool> used(t.tracks.size());
    for (const auto& s : t.spans)
        if (s.start <= w.to && s.end >= w.from)
            used[static_cast<size_t>(s.track)] = true;
    for (const auto& i : t.instants)
        if (i.at >= w.from && i.at <= w.to)
            used[static_cast<size_t>(i.track)] = true;
    bool none = std::none_of(used.begin(), used.end(), [](bool u) { return u; });
    std::vector<int> moved(t.tracks.size(), -1);  // each track's place in the part, if it has one
    for (size_t k = 0; k < t.tracks.size(); ++k)
        if (used[k] || none) {
            moved[k] = static_cast<int>(part.tracks.size());
            part.tracks.push_back(t.tracks[k]);
        }
    for (const auto& s : t.spans)
        if (s.start <= w.to && s.end >= w.from) {
            Span c = s;
            c.track = moved[static_cast<size_t>(s.track)];
            c.start = std::max(s.start, w.from) - w.from;
            c.end = std::min(s.end, w.to) - w.from;
            part.spans.push_back(std::move(c));
        }
    for (const auto& i : t.instants)
        if (i.at >= w.from && i.at <= w.to) {
            Instant c = i;
            c.track = moved[static_cast<size_t>(i.track)];
            c.at -= w.from;
            // A signal raised before the window has no arrow in it.
            bool source_shown =
                i.raised_on >= 0 && i.raised_at >= w.from && moved[static_cast<size_t>(i.raised_on)] >= 0;
            c.raised_on = source_shown ? moved[static_cast<size_t>(i.raised_on)] : -1;
            c.raised_at = i.raised_at >= w.from ? i.raised_at - w.from : -1;
            c.let_in_at = i.let_in_at >= w.from ? i.let_in_at - w.from : -1;
            part.instants.push_back(std::move(c));
        }
    return part;
}

}  // namespace timeline
