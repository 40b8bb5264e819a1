#pragma once
// What the hardening tests of the four curses programs share: the programs,
// what moves on each one's screen, and the terminal as it was before a run.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "program_run.h"
#include "screen_replay.h"

namespace curses_hardening {

struct CursesProgram {
    const char* name;
    bool is_ball;   // ballbox's "o", else the sliding "hello" on row 10
};

inline void PrintTo(const CursesProgram& p, std::ostream* os) { *os << p.name; }

// The four, from the build's list of them.
const std::vector<CursesProgram>& curses_programs();
// The three that slide the message.
std::vector<CursesProgram> message_programs();
// The one of that name; std::invalid_argument if there is none.
const CursesProgram& curses_program(const std::string& name);

// One of the four with one case of a test's table, for a test of each program
// in each case, printed and named "ballbox_KillJob" by the case's name.
template <class Case>
struct ProgramCase {
    CursesProgram program;
    Case how;
};

template <class Case>
void PrintTo(const ProgramCase<Case>& c, std::ostream* os)
{
    *os << c.program.name << "_" << c.how.name;
}

// Each of the four with each case, in that order.
template <class Case, size_t n>
std::vector<ProgramCase<Case>> each_program_in(const Case (&cases)[n])
{
    std::vector<ProgramCase<Case>> all;
    for (const auto& p : curses_programs())
        for (const auto& c : cases)
            all.push_back({p, c});
    return all;
}

// The name of a ProgramCase's test, as it is printed.
struct ProgramCaseName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        return std::string(info.param.program.name) + "_" + info.param.how.name;
    }
};

// Follows the ball or the message through everything the program drew.
class Mover {
public:
    // By default ballbox's ball is the lone "o"; find can say otherwise.
    Mover(const CursesProgram& program, int rows, int cols, harness::Finder find = {});

    // Every place it has shown at so far, feeding what came since the last call.
    const std::vector<harness::Place>& places(const harness::Program& run);
    size_t steps(const harness::Program& run) { return places(run).size(); }
    // Waits until it has shown at n more places than now (false if the program ended first).
    bool moves(harness::Program& run, size_t n, harness::Clock::duration timeout);
    std::string describe() const;

private:
    harness::ScreenReplay replay_;
};

// Waits until the motion has stood still for a while (false if it never does).
bool settles(harness::Program& run, Mover& mover);

// The file status flags of a pseudo-terminal nobody has touched, as the
// harness opens it.
int fresh_terminal_flags();

// The seed of a test's random moments: CURSES_TEST_SEED when set, to replay
// a failure, else a fresh one. Shown by the caller in a SCOPED_TRACE.
unsigned random_seed();

// What the program left wrong on its terminal after it ended: the modes and the
// file status flags (when modes_too), the alternate screen, and drawing after
// curses ended; empty when all is as before it started.
std::string not_given_back(const harness::Program& run, const CursesProgram& program, bool modes_too = true);

// Sends "Q" and waits up to 3 s for the end: empty when the program ended
// with status 0, else what it did instead, with the screen.
std::string ends_at_quit_key(harness::Program& run);

// Keys that make the motion faster, so that a test sees many steps soon:
// ballbox's periods 1 tick each, the message's period 100 ms in marquee
// and marquee_queued; marquee_sigio has no speed keys (200 ms).
std::string speed_up(const CursesProgram& program);

// Everything the terminal shows besides the one thing that moves (one "o"
// anywhere, or one "hello" on row 10), a line a row; empty when there is
// nothing else.
std::string strays(const harness::Program& run, const CursesProgram& program);

// What the program wrote to its terminal from the moment at on (since its start).
std::string output_since(const harness::Program& run, harness::Clock::duration at);

// Whether text shows on any row of the screen.
bool shows_anywhere(const harness::Program& run, const std::string& text);

// The thing that moves shows where it should, and nothing else does.
bool picture_alone(const harness::Program& run, const CursesProgram& program);

// The one-letter state of a process from /proc ('T' stopped), or 0 if it is gone.
char process_state(pid_t pid);

}  // namespace curses_hardening
