#pragma once
// What a step of an animation writes to the terminal, against the least it
// needs: the cells that changed, and a cursor address to each stretch of them
// (and ballbox's park in the corner).

#include <cstddef>

#include "curses_programs_watch.h"
#include "program_run.h"

namespace curses_hardening {

// Checks the 20 steps after first, at the window's size then, and ends the program with "Q".
void no_more_than_the_change_needs(harness::Program& run, Mover& mover, const CursesProgram& p, size_t first);

}  // namespace curses_hardening
