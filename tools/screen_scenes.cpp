// The curses programs, taken while they run: each is brought to a standstill, or
// caught at a known place, then quit with "Q".

#include <chrono>
#include <string>

#include "scenes.h"
#include "screen_text.h"

using namespace std::chrono_literals;
using harness::Program;

namespace screens {

namespace {

constexpr int message_row = 10;

bool hello_at(const Program& run, int col)
{
    return run.text_at(message_row, col, 5) == "hello";
}

// Quits with "Q"; the rows count only if the program then ends as it should.
Capture quit_keeping(Program& run, const Rows& rows)
{
    if (!run.alt_screen())
        return failed("the program was not on its full screen", run);
    run.send("Q");
    auto end = run.wait_exit(10s);
    if (!end)
        return failed("it did not end after Q", run);
    if (!end->exited || end->status != 0)
        return failed("after Q it " + harness::describe(*end), run);
    return captured(as_text(rows, true));
}

// After keys that stop the message, it must stay where it was seen.
Capture halted_message(Program& run, int col)
{
    if (!quiet_for(run, 600ms, 10s))
        return failed("the message did not stop", run);
    Rows rows = read_rows(run);
    if (!shows_alone(rows, message_row, col, "hello") || !blank_but(rows, message_row))
        return failed("the message stopped elsewhere: a step came before the keys", run);
    return quit_keeping(run, rows);
}

// Out to column 16, back to 12 after the blank: the reversal at work.
bool out_and_back(Program& run)
{
    if (!run.wait_for([&] { return hello_at(run, 16); }, 15s))
        return false;
    run.send(" ");
    return run.wait_for([&] { return hello_at(run, 12); }, 15s);
}

}  // namespace

Capture ballbox_scene(const Setting&)
{
    Program run("ballbox");
    // Tick 40 steps both axes at once, to row 15, column 18; the next step is 5 ticks
    // (100 ms) away, time enough for the keys that halt both axes there.
    if (!run.wait_for([&] { return run.cell(15, 18) == U'o'; }, 10s))
        return failed("the ball never reached row 15, column 18", run);
    run.send("fffff"       // column period 5 -> 0
             "FFFFFFFF");  // row period 8 -> 0
    if (!quiet_for(run, 500ms, 10s))
        return failed("the ball did not stop", run);
    Rows rows = read_rows(run);
    if (!shows_alone(rows, 15, 18, "o") || !blank_but(rows, 15))
        return failed("the ball stopped elsewhere: a step came before the keys", run);
    return quit_keeping(run, rows);
}

Capture marquee_scene(const Setting&)
{
    Program run("marquee");
    if (!out_and_back(run))
        return failed("\"hello\" did not go out to column 16 and back to 12", run);
    // 23 doublings take the period to 1677721600 ms: the next step is days away.
    run.send(std::string(23, 's'));
    return halted_message(run, 12);
}

Capture marquee_sigio_scene(const Setting&)
{
    Program run("marquee_sigio");
    if (!out_and_back(run))
        return failed("\"hello\" did not go out to column 16 and back to 12", run);
    // No key stops it: take the screen while the message stands at column 12.
    Rows rows;
    bool seen = run.wait_for(
        [&] {
            rows = read_rows(run);
            return shows_alone(rows, message_row, 12, "hello") && blank_but(rows, message_row);
        },
        1s);
    if (!seen)
        return failed("the screen never showed \"hello\" alone at column 12", run);
    return quit_keeping(run, rows);
}

Capture marquee_queued_scene(const Setting&)
{
    Program run("marquee_queued");
    if (!out_and_back(run))
        return failed("\"hello\" did not go out to column 16 and back to 12", run);
    // 20 times 10 ms off the 200 ms period: at 0 the timer stops.
    run.send(std::string(20, '-'));
    return halted_message(run, 12);
}

}  // namespace screens
