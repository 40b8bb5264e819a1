#pragma once
// Follows the ball through what ballbox wrote to its terminal: every time exactly
// one "o" shows at a new place, that place is noted with the time its bytes
// arrived. One step of the program blanks the old cell and draws the new one, so
// between the two the screen shows no ball or two; a lone "o" at a new place is
// one drawn step.

#include <vector>

#include "program_run.h"
#include "screen_replay.h"

namespace balltest {

using Seen = harness::Place;

class BallTrace {
public:
    BallTrace(int rows, int cols) : replay_(rows, cols, harness::find_lone(U'o')) {}

    // Takes in the chunks of the program's output not seen so far.
    void update(const harness::Program& run) { replay_.update(run); }
    const std::vector<Seen>& seen() const { return replay_.places(); }
    size_t size() const { return seen().size(); }
    const Seen& operator[](size_t i) const { return seen()[i]; }

private:
    harness::ScreenReplay replay_;
};

}  // namespace balltest
