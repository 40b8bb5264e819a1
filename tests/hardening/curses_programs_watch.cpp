/*
 * Builds the list of programs under test and gives the tests ways to follow what moves and to
 * judge the screen and terminal. The ball flag set while the list is built decides which text the
 * default finder, the screen checks and the search after curses ended look for. A Mover is fed on
 * demand: places() passes the run to the replay, and steps(), moves() and settles() count through
 * it. The screen checks read one snapshot of rows, while not_given_back() reads the terminal
 * descriptor and the output.
 */
#include "curses_programs_watch.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>
#include <stdexcept>

#include "terminal_modes.h"

namespace curses_hardening {

const std::vector<CursesProgram>& curses_programs()
{
    // Function-local statics are built on the first call, so a namespace-scope table such as
    // busy_programs can look programs up during static initialization. The name pointers stored
    // below point into this vector's strings, so it must stay unchanged and live as long as the
    // list.
    static const std::vector<std::string> names = harness::words(SUITE_CURSES_PROGRAMS);
    static const std::vector<std::string> sliding = harness::words(SUITE_MESSAGE_PROGRAMS);
    static const std::vector<CursesProgram> all = [] {
        std::vector<CursesProgram> out;
        for (const auto& name : names)
            out.push_back({name.c_str(), std::find(sliding.begin(), sliding.end(), name) == sliding.end()});
        return out;
    }();
    return all;
}

std::vector<CursesProgram> message_programs()
{
    std::vector<CursesProgram> out;
    for (const auto& p : curses_programs())
        if (!p.is_ball)
            out.push_back(p);
    return out;
}

const CursesProgram& curses_program(const std::string& name)
{
    for (const auto& p : curses_programs())
        if (name == p.name)
            return p;
    throw std::invalid_argument(name + " is none of the curses programs");
}

namespace {

harness::Finder finder(const CursesProgram& program)
{
    return program.is_ball ? harness::find_lone(U'o') : harness::find_text(10, U"hello");
}

}  // namespace

// An empty finder falls back to the program's own: a lone "o", or "hello" on row 10.
Mover::Mover(const CursesProgram& program, int rows, int cols, harness::Finder find)
    : replay_(rows, cols, find ? std::move(find) : finder(program))
{
}

const std::vector<harness::Place>& Mover::places(const harness::Program& run)
{
    replay_.update(run);
    return replay_.places();
}

// The goal is fixed before waiting: with 3 places shown and n = 2 it is 5. The wait also stops
// when the program ends, so the count is taken once more to tell success from an early end.
bool Mover::moves(harness::Program& run, size_t n, harness::Clock::duration timeout)
{
    size_t want = steps(run) + n;
    return run.wait_for([&] { return steps(run) >= want || !run.running(); }, timeout) && steps(run) >= want;
}

// Feeds nothing new: it lists the places known at the last update.
std::string Mover::describe() const
{
    std::ostringstream s;
    s << "shown at";
    for (const auto& p : replay_.places())
        s << " (" << p.row << "," << p.col << ")";
    return s.str();
}

// Each new place starts another 700 ms wait. The 10 s deadline is tested only between waits, so
// the last one may run a little past it.
bool settles(harness::Program& run, Mover& mover)
{
    using namespace std::chrono_literals;
    auto deadline = harness::Clock::now() + 10s;
    while (harness::Clock::now() < deadline) {
        size_t steps = mover.steps(run);
        if (!run.wait_for([&] { return mover.steps(run) != steps; }, 700ms))
            return true;
    }
    return false;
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


unsigned random_seed()
{
    if (const char* given = std::getenv("CURSES_TEST_SEED"))
        return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    return std::random_device{}();
}

std::string not_given_back(const harness::Program& run, const CursesProgram& program, bool modes_too)
{
    std::ostringstream s;
    if (modes_too) {
        termios after {};
        if (tcgetattr(run.terminal_fd(), &after) != 0)
            s << "no modes to read; ";
        else
            s << harness::modes_differ(harness::fresh_terminal_modes(), after);
        int flags = fcntl(run.terminal_fd(), F_GETFL);
        if (flags != fresh_terminal_flags())
            s << "file status flags " << std::hex << flags << " (O_ASYNC " << O_ASYNC << "); " << std::dec;
    }
    if (run.alt_screen())
        s << "still on the alternate screen; ";
    std::string out = run.terminal_output();
    // The last entry is compared with the last exit, so an entry after an exit counts as curses
    // started again. Without any entry there is no ending to check. The exit sequence contains
    // neither "o" nor "hello", so searching from its start is sound.
    size_t entered = out.rfind("\x1b[?1049h");
    if (entered != std::string::npos) {
        size_t left = out.rfind("\x1b[?1049l");
        if (left == std::string::npos || left < entered)
            s << "curses not ended, or started again; ";
        else if (out.find(program.is_ball ? "o" : "hello", left) != std::string::npos)
            s << "drawn after curses ended; ";
    }
    return s.str();
}

std::string ends_at_quit_key(harness::Program& run)
{
    using namespace std::chrono_literals;
    run.send("Q");
    auto end = run.wait_exit(3s);
    if (!end)
        return "Q not taken\n" + run.screen();
    return end->exited && end->status == 0 ? "" : harness::describe(*end);
}

std::string speed_up(const CursesProgram& program)
{
    // Made a string so that == compares the text, not the pointers.
    std::string name = program.name;
    if (name == "ballbox")
        return "ffffFFFFFFF";
    if (name == "marquee")
        return "f";
    if (name == "marquee_queued")
        return std::string(10, '-');
    return "";
}

namespace {

// The rows are read at one moment: read one at a time, a check could take the
// old picture's ball and the new picture's blank rows for one screen.
std::string strays_in(const std::vector<std::string>& rows, const CursesProgram& program)
{
    const std::string mover = program.is_ball ? "o" : "hello";
    bool mover_taken = false;
    std::string found;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::string line = rows[r];
        size_t at = line.find(mover);
        // Only the first match is blanked, and "hello" only on row 10. With "hello hello" on that
        // row the second copy stays and is reported, as is a second "o" anywhere.
        if (!mover_taken && at != std::string::npos && (program.is_ball || r == 10)) {
            line.replace(at, mover.size(), std::string(mover.size(), ' '));
            mover_taken = true;
        }
        if (line.find_first_not_of(' ') != std::string::npos)
            found += "row " + std::to_string(r) + ": [" + line + "]\n";
    }
    return found;
}

bool shows_in(const std::vector<std::string>& rows, const std::string& text)
{
    for (const auto& row : rows)
        if (row.find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace

std::string strays(const harness::Program& run, const CursesProgram& program)
{
    return strays_in(run.screen_rows(), program);
}

std::string output_since(const harness::Program& run, harness::Clock::duration at)
{
    std::string since;
    // Chunks are taken whole, by their time stamp; one stamped exactly at the given moment is
    // included.
    for (const auto& chunk : run.terminal_chunks())
        if (chunk.at >= at)
            since += chunk.bytes;
    return since;
}

bool shows_anywhere(const harness::Program& run, const std::string& text)
{
    return shows_in(run.screen_rows(), text);
}

bool picture_alone(const harness::Program& run, const CursesProgram& program)
{
    const std::vector<std::string> rows = run.screen_rows();
    // strays_in() finds nothing on a blank screen, so the mover's presence is tested separately.
    // The size test comes first because a window of 8 rows has no row 10.
    bool shown = program.is_ball ? shows_in(rows, "o") : rows.size() > 10 && rows[10].find("hello") != std::string::npos;
    return shown && strays_in(rows, program).empty();
}

char process_state(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself contain spaces or ")", so the last ")" is sought: in "42
    // (a) b) T 1" the state is the T two characters after it. A file that cannot be read leaves
    // the string empty and gives 0.
    size_t p = s.rfind(')');
    return p == std::string::npos || p + 2 >= s.size() ? 0 : s[p + 2];
}

}  // namespace curses_hardening
