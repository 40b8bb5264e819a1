#pragma once
// Replays what a program wrote to its terminal through a fresh emulator, byte by
// byte, and notes every step of the animation: each time the moving thing shows
// at a new place, with the time its bytes arrived.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"

namespace bench {

struct Step {
    harness::Clock::duration at;
    int row = 0;
    int col = 0;
    int axis_moves = 1;      // axes on which the position changed (a diagonal step: 2)
    int changed_cells = 0;   // cells that differ from the screen at the step before
    int changed_spans = 0;   // stretches of a row that hold them, a cursor move each
};

// Where the moving thing stands on a screen given as rows of text; nullopt while
// it is not shown (between the erase and the draw of one step).
using Finder = std::function<std::optional<std::pair<int, int>>(const std::vector<std::u32string>&)>;

std::optional<std::pair<int, int>> find_ball(const std::vector<std::u32string>& screen);
std::optional<std::pair<int, int>> find_message(const std::vector<std::u32string>& screen);

std::vector<Step> replay(const std::vector<harness::Chunk>& chunks, int rows, int cols, const Finder& find);

}  // namespace bench
