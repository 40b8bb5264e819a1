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

#include "picture_window.h"
#include "timeline.h"

namespace timeline {

// The picture of a run whole, or of the stretch detail_window gives with the whole
// run's rates over it, each kind's events a second, the stretch drawn in detail
// shaded, and what it left out said.
std::string plot_script(const Timeline& t, const std::string& program, const std::string& svg_path,
                        Window asked = {});

// Label placing, shared with the tests that check it: the width of a label's
// text in the picture's pixels, and the pixels between two labels on one row.
double label_width(const std::string& text);
constexpr double label_gap = 6;
constexpr double label_height = 11;

}  // namespace timeline
