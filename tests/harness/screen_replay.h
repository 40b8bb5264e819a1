#pragma once
// Follows something that moves on a program's screen (the ball, the message):
// the program's terminal output is replayed byte by byte through an emulator of
// the replay's own, and every time the finder sees the thing at a new place,
// that place is noted with the time its bytes arrived. Nothing is missed however
// late the test looks, since the replay sees every state the terminal passed.
//
//   harness::ScreenReplay ball(24, 80, harness::find_lone(U'o'));
//   run.wait_for([&] { ball.update(run); return ball.places().size() >= 3; }, 5s);

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"

namespace harness {

using ScreenText = std::vector<std::u32string>;   // one string per row
using Finder = std::function<std::optional<std::pair<int, int>>(const ScreenText&)>;

// The one cell that holds glyph; none while it shows nowhere or twice.
Finder find_lone(char32_t glyph);
// The cell where glyph has just appeared, where one left behind elsewhere does
// not count (output the terminal threw away at the interrupt key can leave one).
Finder find_newest(char32_t glyph);
// The first column of text on the given row; none while it does not show there.
Finder find_text(int row, const std::u32string& text);
// The first cell that is not blank on any other row than the one given: what
// a program that draws only on that row leaves elsewhere, even for a moment.
Finder find_off_row(int row);

struct Place {
    Clock::duration at;       // when the bytes that showed it arrived
    int row = 0;
    int col = 0;
    int changed_cells = 0;    // cells that differ from the screen at the place before
    int changed_spans = 0;    // stretches of a row holding them (apart by more than 3 cells)
    int cursor_move_bytes = 0;  // the cursor addresses (ESC [ row ; col H) to reach each span
};

// Length of the cursor address of the cell at row, col (counted from 0).
int cursor_address_length(int row, int col);

class ScreenReplay {
public:
    ScreenReplay(int rows, int cols, Finder find);
    ~ScreenReplay();
    ScreenReplay(const ScreenReplay&) = delete;
    ScreenReplay& operator=(const ScreenReplay&) = delete;

    // Takes in the chunks not seen so far.
    void feed(const std::vector<Chunk>& chunks);
    void update(const Program& run) { feed(run.terminal_chunks()); }

    // Every place in order; a place repeats only after another one.
    const std::vector<Place>& places() const { return places_; }

private:
    struct Emulator;
    std::unique_ptr<Emulator> emu_;
    Finder find_;
    size_t chunks_done_ = 0;
    std::vector<Place> places_;
};

}  // namespace harness
