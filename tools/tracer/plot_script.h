#pragma once
// The gnuplot script that draws a timeline as an SVG, its data inline, its size
// bounded however long the run.
//
// Time runs across in seconds from the program's start, the tracks down: the
// terminal at the top, then the main flow, each level of handler nesting under it.
// Spans are boxes, instants marks on their track. Every label is placed whole: a
// label that would run into another goes to a row of its own under (or over) its
// track, and the track grows to hold its rows. Events close together are labelled
// as one ("10 × '-': timer 190 → 100 ms"): every key read and every timer setting
// is in some label. Writes are labelled with their text only where there is room.
//
// The labels' data rows say what each label stands for, for the tests:
//   X Y "TEXT" WHAT FROM TO COUNT
// WHAT is the kind of event it labels, FROM and TO the first and last of them in
// microseconds, COUNT how many (keys, for a burst of keys).

#include <string>
#include <vector>

#include "timeline.h"

namespace timeline {

// A stretch of a run, in microseconds since its start; to -1 is its end.
struct Window {
    long long from = 0, to = -1;
};

// The picture draws a run whole where it can be read whole: at most window_events
// events, over at most window_seconds across (its long idle stretches cut short),
// nowhere much denser than the rest. A longer or denser run it draws in detail
// from the start (or from where asked) as far as those allow, with the whole run's
// rates over it, each kind's events a second, the stretch drawn in detail shaded,
// and what it left out said.
constexpr size_t window_events = 400;
constexpr double window_seconds = 60;
std::string plot_script(const Timeline& t, const std::string& program, const std::string& svg_path,
                        Window asked = {});

// The stretch drawn in detail, asked for or not; the whole run where it fits.
Window detail_window(const Timeline& t, Window asked = {});
// The events of a timeline in a stretch of it: spans that overlap it, instants inside it.
size_t events_in(const Timeline& t, Window w);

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

// Label placing, shared with the tests that check it: the width of a label's
// text in the picture's pixels, and the pixels between two labels on one row.
double label_width(const std::string& text);
constexpr double label_gap = 6;
constexpr double label_height = 11;

}  // namespace timeline
