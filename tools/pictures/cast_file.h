#pragma once
// Recordings of a terminal in the asciicast format, version 2: a header object on the
// first line, then one [seconds, "o", text] array per chunk of output.

#include <string>
#include <vector>

#include "program_run.h"

namespace casts {

struct Event {
    double at = 0;      // seconds since the start
    std::string text;   // what the program wrote, UTF-8
};

struct Cast {
    int width = 0;
    int height = 0;
    std::vector<Event> events;
};

// The chunks up to `until` as a cast; an empty event at `until` holds the last screen
// until then. Bytes of a character split over two chunks go out with the second.
// Times are whole microseconds, each at least one after the one before (so the
// last may come a little after `until`), as parse wants them.
Cast from_chunks(int width, int height, const std::vector<harness::Chunk>& chunks,
                 harness::Clock::duration until);

std::string to_text(const Cast& cast, const std::string& title);

// Reads a cast, checking the format strictly: the header's version, width and height,
// every event an array of a time, "o" and a string, the times rising. On a fault,
// false with why naming the line.
bool parse(const std::string& text, Cast& cast, std::string& why);
bool read_file(const std::string& path, Cast& cast, std::string& why);

// The screen after every event up to `until` seconds, through the terminal emulator:
// one string per row, trailing blanks trimmed.
std::vector<std::string> screen_at(const Cast& cast, double until);

}  // namespace casts
