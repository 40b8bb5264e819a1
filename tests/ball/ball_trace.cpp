/*
 * Replays a program's output and copies out each place where the replay found a lone "o".
 */
#include "ball_trace.h"

namespace balltest {

BallTrace::BallTrace(int rows, int cols) : replay_(rows, cols, harness::find_lone(U'o')) {}

BallTrace::~BallTrace() = default;

void BallTrace::update(const harness::Program& run)
{
    replay_.update(run);
    // Starts where the last call stopped: with 3 held and 5 found, it adds indexes 3 and 4.
    for (size_t i = seen_.size(); i < replay_.places().size(); ++i)
        seen_.push_back({replay_.places()[i].at, replay_.places()[i].row, replay_.places()[i].col});
}

const std::vector<Seen>& BallTrace::seen() const
{
    return seen_;
}

}  // namespace balltest
