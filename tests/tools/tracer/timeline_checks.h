#pragma once
// Looking things up in a timeline, for the tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "timeline.h"

namespace timeline_checks {

using timeline::Instant;
using timeline::Kind;
using timeline::Span;
using timeline::Timeline;

// The spans or instants of kind k whose label begins with label_start.
template <class Event>
std::vector<Event> of_kind(const std::vector<Event>& events, Kind k, const std::string& label_start)
{
    std::vector<Event> out;
    for (const auto& e : events)
        if (e.kind == k && e.label.starts_with(label_start))
            out.push_back(e);
    return out;
}

inline std::vector<Span> spans(const Timeline& t, Kind k, const std::string& label_start = "")
{
    return of_kind(t.spans, k, label_start);
}

inline std::vector<Instant> instants(const Timeline& t, Kind k, const std::string& label_start = "")
{
    return of_kind(t.instants, k, label_start);
}

inline const timeline::Track& track(const Timeline& t, int k) { return t.tracks.at(k); }

inline bool inside(const Span& inner, const Span& outer) { return outer.start <= inner.start && inner.end <= outer.end; }
inline bool inside(const Instant& i, const Span& outer) { return outer.start <= i.at && i.at <= outer.end; }

// True where strace's trace, read while it is written, ends in `call` begun and not
// yet returned (its line open). A key sent then is stamped after the call's start,
// which /proc showing the program in the call does not promise: strace stamps the
// start once it gets to it, later on a busy machine.
inline bool trace_ends_in(const std::string& trace, const std::string& call)
{
    size_t last = trace.rfind('\n');
    std::string_view open = last == std::string::npos ? std::string_view(trace) : std::string_view(trace).substr(last + 1);
    return open.find(" " + call + "(") != std::string_view::npos && open.find(") = ") == std::string_view::npos;
}

// The one interrupt handler's run and the one quit handler's, the quit handler
// one level deeper, inside it: typeback's nesting.
inline void expect_quit_handler_inside_interrupt_handler(const Timeline& t, Span& intr, Span& quit)
{
    auto intrs = spans(t, Kind::handler, "SIGINT");
    auto quits = spans(t, Kind::handler, "SIGQUIT");
    ASSERT_EQ(intrs.size(), 1u);
    ASSERT_EQ(quits.size(), 1u);
    intr = intrs[0];
    quit = quits[0];
    EXPECT_EQ(track(t, intr.track).depth, 1);
    EXPECT_EQ(track(t, quit.track).depth, 2);
    EXPECT_TRUE(inside(quit, intr));
}

// intmask's one interrupt handler, and the delivery of held (its index-th) that
// it held: let in as the handler returned, on the main flow, and ending the
// program there by its default action.
inline void expect_held_till_interrupt_handler_returned(const Timeline& t, const std::string& held, size_t index)
{
    auto intr = spans(t, Kind::handler, "SIGINT");
    ASSERT_EQ(intr.size(), 1u);
    auto delivered = instants(t, Kind::signal, held);
    ASSERT_EQ(delivered.size(), index + 1);
    const Instant& d = delivered[index];
    EXPECT_EQ(d.held_by, "the SIGINT handler");
    EXPECT_EQ(d.label, held + " ended it by default, held till the SIGINT handler returned");
    EXPECT_EQ(d.action, "ended it by default");
    EXPECT_EQ(track(t, d.track).name, "main flow");
    EXPECT_GE(d.at, intr[0].end);
    auto end = instants(t, Kind::exit);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].label, "killed by " + held);
    EXPECT_EQ(end[0].signal, held);
    EXPECT_GT(end[0].at, d.at);
}

}  // namespace timeline_checks
