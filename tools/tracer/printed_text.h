#pragma once
// What of a run's text the tracer prints when the run ends. A text a person can
// read at the terminal, at most printed_whole lines, is printed whole. A longer one
// is printed as its first printed_head lines and its last printed_tail (how the
// run ended), and in place of each stretch between, a line saying how many lines
// it left out, from when to when, and where the whole text is. With --from the
// lines after the text's first (which says what the lines are) are those from
// --from on, as far as --to. The file keeps every line.

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

#include "picture_window.h"

namespace timeline {

constexpr size_t printed_whole = 200, printed_head = 150, printed_tail = 50;

// The text read from whole (as write_text wrote it, to the file at path), printed to out.
void print_text(std::istream& whole, std::ostream& out, const std::string& program, const std::string& path,
                Window asked = {});

}  // namespace timeline
