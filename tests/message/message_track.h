#pragma once
// Where a message program has shown "hello" on row 10, in order: its output is
// replayed byte by byte through an emulator of its own, so no step is missed
// however late the test looks, and the first show is told from the first tick.

#include <string>
#include <vector>

#include "program_run.h"
#include "screen_replay.h"
#include "terminal_modes.h"

namespace message_test {

using Shown = harness::Place;   // col: the column of the "h"

class Track {
public:
    Track(int rows, int cols) : replay_(rows, cols, harness::find_text(10, U"hello")) {}

    // Feeds what the program wrote since the last call; returns every place
    // the message has shown at so far, a place repeated only after another.
    const std::vector<Shown>& update(const harness::Program& run)
    {
        replay_.update(run);
        return replay_.places();
    }
    int last_col() const { return replay_.places().empty() ? -1 : replay_.places().back().col; }
    std::string describe() const;   // the columns and their times, for failure messages

private:
    harness::ScreenReplay replay_;
};

// True once n steps have gone one column each the way given (+1 right, -1
// left) after a key sent when since places had been shown. The first place
// after that may have been on its way already, so it only counts as a start.
bool went(const std::vector<Shown>& shown, size_t since, int way, size_t n = 2);

using harness::fresh_terminal_modes;
using harness::modes_differ;

}  // namespace message_test
