#pragma once
// A timeline as text, for a terminal: one line per event in order of time, the
// time in seconds since the program started, the event indented by the depth of
// the handler it happened in. A span is one line at its start saying how long it
// lasted; a sleep or wait cut short says by what; a delivered signal says what
// it waited, from its key's press where the terminal's track knows it.

#include <ostream>
#include <string>

#include "timeline.h"

namespace timeline {

std::string as_text(const Timeline& t, const std::string& program);
// The same, written out a line at a time: a long run's text is never held whole.
void write_text(std::ostream& out, const Timeline& t, const std::string& program);

}  // namespace timeline
