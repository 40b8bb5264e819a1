#pragma once
// What a program's terminal shows, as plain text for the README.

#include <string>
#include <vector>

#include "program_run.h"

namespace screens {

using Rows = std::vector<std::string>;

// Every row with its trailing blanks trimmed. The screen is read cell by cell while
// the program may be drawing, so it is read again until two reads agree.
Rows read_rows(const harness::Program& run);

// The screen at one moment, with the output that made it.
struct Shot {
    Rows rows;
    std::vector<harness::Chunk> chunks;
    harness::Clock::duration at{};
};

// Reads the screen and the chunks that made it, again until no chunk came in between.
Shot take_shot(const harness::Program& run);

// Sends text a byte at a time, at a typist's pace, for the recordings.
void type(harness::Program& run, const std::string& text);

// The rows joined by newlines. A curses screen keeps all its rows, since where a thing
// stands on it is the point; a line program's screen loses the empty rows below its
// last line.
std::string as_text(const Rows& rows, bool whole_screen);

// True once the program has written nothing to its terminal for `quiet`; false if it
// is still writing when `deadline` has passed.
bool quiet_for(harness::Program& run, harness::Clock::duration quiet,
               harness::Clock::duration deadline);

// Row r holds text at column c with only blanks before it and nothing after it.
bool shows_alone(const Rows& rows, int r, int c, const std::string& text);

// Every row but r is empty.
bool blank_but(const Rows& rows, int r);

}  // namespace screens
