#include "curses_programs_watch.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace curses_hardening {

namespace {

harness::Finder finder(const CursesProgram& program)
{
    return program.is_ball ? harness::find_lone(U'o') : harness::find_text(10, U"hello");
}

}  // namespace

Mover::Mover(const CursesProgram& program, int rows, int cols) : replay_(rows, cols, finder(program)) {}

const std::vector<harness::Place>& Mover::places(const harness::Program& run)
{
    replay_.update(run);
    return replay_.places();
}

bool Mover::moves(harness::Program& run, size_t n, harness::Clock::duration timeout)
{
    size_t want = steps(run) + n;
    return run.wait_for([&] { return steps(run) >= want || !run.running(); }, timeout) && steps(run) >= want;
}

std::string Mover::describe() const
{
    std::ostringstream s;
    s << "shown at";
    for (const auto& p : replay_.places())
        s << " (" << p.row << "," << p.col << ")";
    return s.str();
}

int fresh_terminal_flags()
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == -1)
        throw std::runtime_error("openpty");
    int flags = fcntl(slave, F_GETFL);
    close(slave);
    close(master);
    return flags;
}

double seconds(harness::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace curses_hardening
