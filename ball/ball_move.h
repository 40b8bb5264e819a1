#pragma once
// The ball, its box, and the step that the 20 ms tick runs.

#include <cstdint>

struct BallState {
    std::int32_t row_pos;        // screen row, 0 at the top
    std::int32_t col_pos;        // screen column, 0 at the left
    std::int32_t row_period;     // ticks per row step; 0 or less halts the rows
    std::int32_t col_period;     // ticks per column step; 0 or less halts the columns
    std::int32_t row_countdown;  // ticks left until the next row step
    std::int32_t col_countdown;  // ticks left until the next column step
    std::int32_t row_dir;        // +1 down, -1 up
    std::int32_t col_dir;        // +1 right, -1 left
    char glyph;                  // what the ball looks like
};

// The one ball. Zero until set_up fills it.
extern BallState the_ball;

// The box the ball moves in; its edges are cells the ball reaches.
constexpr std::int32_t BOX_TOP = 5;
constexpr std::int32_t BOX_BOTTOM = 20;
constexpr std::int32_t BOX_LEFT = 10;
constexpr std::int32_t BOX_RIGHT = 70;

// SIGALRM handler: counts each axis down, moves and redraws the_ball on stdscr.
void ball_move(int signum);

// Points the directions inward when the ball stands on an edge; 1 if it did.
// Nothing is lost: every edge of the box turns the ball.
int bounce_or_lose(BallState* bp);
