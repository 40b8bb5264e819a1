// The curses programs, taken while they run: each is brought to a standstill, or
// caught at a known place, then quit with "Q". The recording ends where the screen
// was taken, before the "Q".

#include <chrono>
#include <string>

#include "scenes.h"
#include "screen_text.h"

using namespace std::chrono_literals;
using harness::Program;

namespace screens {

namespace {

constexpr int message_row = 10;

// How long a halted screen stands before it is taken, so the recording shows it.
constexpr auto standstill = 1200ms;

bool hello_at(const Program& run, int col)
{
    return run.text_at(message_row, col, 5) == "hello";
}

// Quits with "Q"; the shot counts only if the program then ends as it should.
Capture quit_keeping(Program& run, const Shot& shot)
{
    if (!run.alt_screen())
        return failed("the program was not on its full screen", run);
    run.send("Q");
    auto end = run.wait_exit(10s);
    if (!end)
        return failed("it did not end after Q", run);
    if (!end->exited || end->status != 0)
        return failed("after Q it " + harness::describe(*end), run);
    return captured(shot, true);
}

// After keys that stop the message, it must stay where it was seen.
Capture halted_message(Program& run, int col)
{
    if (!quiet_for(run, standstill, 10s))
        return failed("the message did not stop", run);
    Shot shot = take_shot(run);
    if (!shows_alone(shot.rows, message_row, col, "hello") || !blank_but(shot.rows, message_row))
        return failed("the message stopped elsewhere: a step came before the keys", run);
    return quit_keeping(run, shot);
}

// Out to column 16, back to 12 after the blank: the reversal at work. At column 4
// the keys `on_the_way` go out, if any.
bool out_and_back(Program& run, const std::string& on_the_way)
{
    if (!on_the_way.empty()) {
        if (!run.wait_for([&] { return hello_at(run, 4); }, 15s))
            return false;
        run.send(on_the_way);
    }
    if (!run.wait_for([&] { return hello_at(run, 16); }, 15s))
        return false;
    run.send(" ");
    return run.wait_for([&] { return hello_at(run, 12); }, 15s);
}

}  // namespace

Capture ballbox_scene(const Setting& setting)
{
    Program run("ballbox", started(setting, "ballbox"));
    // Tick 40 steps both axes at once, to row 15, column 18; the next row step is 8
    // ticks (160 ms) away, time enough for the keys that halt the rows there.
    if (!run.wait_for([&] { return run.cell(15, 18) == U'o'; }, 10s))
        return failed("the ball never reached row 15, column 18", run);
    run.send("FFFFFFFF");  // row period 8 -> 0
    // Along row 15 alone now; at column 24 sideways sped up, 100 ms a step to 40.
    if (!run.wait_for([&] { return run.cell(15, 24) == U'o'; }, 5s))
        return failed("the ball left row 15: a row step came before the keys", run);
    run.send("fff");  // column period 5 -> 2
    // At column 50 both axes halted; the next step is 2 ticks (40 ms) away.
    if (!run.wait_for([&] { return run.cell(15, 50) == U'o'; }, 5s))
        return failed("the ball never reached row 15, column 50", run);
    run.send("ff");  // column period 2 -> 0
    if (!quiet_for(run, standstill, 10s))
        return failed("the ball did not stop", run);
    Shot shot = take_shot(run);
    if (!shows_alone(shot.rows, 15, 50, "o") || !blank_but(shot.rows, 15))
        return failed("the ball stopped elsewhere: a step came before the keys", run);
    return quit_keeping(run, shot);
}

Capture marquee_scene(const Setting& setting)
{
    Program run("marquee", started(setting, "marquee"));
    // "f" at column 4 halves the period to 100 ms.
    if (!out_and_back(run, "f"))
        return failed("\"hello\" did not go out to column 16 and back to 12", run);
    // 24 doublings take the period to 1677721600 ms: the next step is days away.
    run.send(std::string(24, 's'));
    return halted_message(run, 12);
}

Capture marquee_sigio_scene(const Setting& setting)
{
    Program run("marquee_sigio", started(setting, "marquee_sigio"));
    if (!out_and_back(run, ""))
        return failed("\"hello\" did not go out to column 16 and back to 12", run);
    // No key stops it: take the screen while the message stands at column 12.
    Shot shot;
    bool seen = run.wait_for(
        [&] {
            shot = take_shot(run);
            return shows_alone(shot.rows, message_row, 12, "hello") && blank_but(shot.rows, message_row);
        },
        1s);
    if (!seen)
        return failed("the screen never showed \"hello\" alone at column 12", run);
    return quit_keeping(run, shot);
}

Capture marquee_queued_scene(const Setting& setting)
{
    Program run("marquee_queued", started(setting, "marquee_queued"));
    // At column 4, 10 times 10 ms off the 200 ms period; back at column 12, 10 more
    // take it to 0, where the timer stops.
    if (!out_and_back(run, std::string(10, '-')))
        return failed("\"hello\" did not go out to column 16 and back to 12", run);
    run.send(std::string(10, '-'));
    return halted_message(run, 12);
}

}  // namespace screens
