#pragma once
// Curses inside the test process, for driving a program's step functions tick by
// tick without timing:
//
//   harness::CursesScreen screen(24, 80);   // stdscr, LINES and COLS now 24 x 80
//   ball_move(SIGALRM);
//   EXPECT_EQ(screen.cell(10, 11), 'o');
//
// The screen lives on a pseudo-terminal of that size whose output is drained and
// thrown away; cell(), row() and cursor() read curses' own stdscr, which is what
// the program asked curses to show. Only one may exist at a time.

#include <string>
#include <thread>
#include <utility>

namespace harness {

class CursesScreen {
public:
    CursesScreen(int rows, int cols);
    ~CursesScreen();
    CursesScreen(const CursesScreen&) = delete;
    CursesScreen& operator=(const CursesScreen&) = delete;

    char cell(int r, int c) const;          // the character curses holds there
    std::string row(int r) const;           // the whole row, COLS wide
    std::pair<int, int> cursor() const;     // {row, col} of stdscr's cursor
    unsigned long bytes_written() const;    // what curses has sent to the terminal so far

private:
    int master_ = -1;
    int slave_ = -1;
    void* out_ = nullptr;                   // FILE*
    void* in_ = nullptr;                    // FILE*
    void* screen_ = nullptr;                // SCREEN*
    int stop_pipe_[2] = {-1, -1};
    unsigned long written_ = 0;
    std::thread drain_;
};

}  // namespace harness
