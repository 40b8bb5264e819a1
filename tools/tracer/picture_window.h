#pragma once
// What of a run the picture draws across: a run whole where it can be read whole,
// else a stretch of it in detail; its long idle stretches cut short either way.

#include <cstddef>
#include <vector>

#include "timeline.h"

namespace timeline {

// A stretch of a run, in microseconds since its start; to -1 is its end.
struct Window {
    long long from = 0, to = -1;
};

// A run is drawn whole where it holds at most window_events events, over at most
// window_seconds across (its long idle stretches cut short), nowhere much denser
// than the rest; a longer or denser one in detail from the start (or from where
// asked) as far as those allow.
constexpr size_t window_events = 400;
constexpr double window_seconds = 60;
// What ended the stretch drawn in detail before the end asked for.
enum class Bound { none, events, width, density };

// The stretch drawn in detail, asked for or not; the whole run where it fits. why,
// where given, is set to what ended it short.
Window detail_window(const Timeline& t, Window asked = {}, Bound* why = nullptr);
// The events of a timeline in a stretch of it: spans that overlap it, instants inside it.
size_t events_in(const Timeline& t, Window w);
// That stretch alone as a timeline, its times from the stretch's start: spans cut at
// its edges, only the tracks with something in it.
Timeline window_of(const Timeline& t, Window w);

// A long idle stretch, where nothing starts, ends or happens, is cut short in the
// picture: all but half a second on each side of it left out, the cut marked with
// the time left out. Microseconds of the run.
struct IdleCut {
    long long from = 0, to = 0;
};
constexpr long long idle_least = 4000000, idle_kept = 500000;
std::vector<IdleCut> idle_cuts(const Timeline& t);
// A moment's place across the picture, in seconds of the run less the cuts before it.
double shown_seconds(const std::vector<IdleCut>& cuts, long long us);

}  // namespace timeline
