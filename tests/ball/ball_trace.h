#pragma once
// Follows the ball through what ballbox wrote to its terminal: the output is fed,
// chunk by chunk, to an emulator of its own, and every time exactly one "o" shows
// at a new place that place is noted with the time its bytes arrived. One step of
// the program blanks the old cell and draws the new one, so between the two the
// screen shows no ball or two; a lone "o" at a new place is one drawn step.

#include <vector>

#include "program_run.h"
#include "screen_replay.h"

namespace balltest {

struct Seen {
    harness::Clock::duration at;
    int row;
    int col;
};

class BallTrace {
public:
    BallTrace(int rows, int cols);
    ~BallTrace();
    BallTrace(const BallTrace&) = delete;
    BallTrace& operator=(const BallTrace&) = delete;

    // Takes in the chunks of the program's output not seen so far.
    void update(const harness::Program& run);
    const std::vector<Seen>& seen() const;
    size_t size() const { return seen().size(); }
    const Seen& operator[](size_t i) const { return seen()[i]; }

private:
    harness::ScreenReplay replay_;
    std::vector<Seen> seen_;
};

}  // namespace balltest
