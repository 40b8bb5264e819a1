/*
 * Copies the spans or instants of one kind out of a Timeline, in their stored order, and compares
 * times for containment. The copies outlive the Timeline.
 */
#pragma once
// Looking things up in a timeline, for the tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timeline.h"

namespace timeline_checks {

using timeline::Instant;
using timeline::Kind;
using timeline::Span;
using timeline::Timeline;

inline std::vector<Span> spans(const Timeline& t, Kind k, const std::string& label_start = "")
{
    std::vector<Span> out;
    for (const auto& s : t.spans)
        if (s.kind == k && s.label.starts_with(label_start))
            out.push_back(s);
    return out;
}

inline std::vector<Instant> instants(const Timeline& t, Kind k, const std::string& label_start = "")
{
    std::vector<Instant> out;
    for (const auto& i : t.instants)
        if (i.kind == k && i.label.starts_with(label_start))
            out.push_back(i);
    return out;
}

// Returns a reference into t, so t must outlive it; at() throws for an index with no track.
inline const timeline::Track& track(const Timeline& t, int k) { return t.tracks.at(k); }

// Both edges count: a span ending exactly when outer ends is inside.
inline bool inside(const Span& inner, const Span& outer) { return outer.start <= inner.start && inner.end <= outer.end; }
inline bool inside(const Instant& i, const Span& outer) { return outer.start <= i.at && i.at <= outer.end; }

}  // namespace timeline_checks
