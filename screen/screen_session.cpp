#include "screen_session.h"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "failure_notes.h"
#include "set_ticker.h"
#include "window_resize.h"

namespace {

// From end_screen until resume_screen takes the terminal again: a second
// endwin would only fail.
bool given_back = false;

void (*undo_extras)() = nullptr;
bool (*redo_extras)() = nullptr;

[[noreturn]] void refuse_output_elsewhere();
bool can_address_cursor();
[[noreturn]] void refuse_terminal_without_cursor_addressing();

}  // namespace

// A terminal that cannot address the cursor, or whose key mode cannot be set,
// is given back and reported.
void start_screen()
{
    if (!isatty(STDOUT_FILENO))
        refuse_output_elsewhere();
    initscr();
    if (!can_address_cursor())
        refuse_terminal_without_cursor_addressing();
    if (cbreak() == ERR)
        fail_screen("cbreak");
    if (noecho() == ERR)
        fail_screen("noecho");
    // The interrupt, quit and stop keys leave typed-ahead keys in place: a
    // key seen waiting is still there when curses reads it, and its read
    // never waits, ticks blocked, for a key that was thrown away.
    noqiflush();
}

void end_screen()
{
    if (given_back)
        return;
    given_back = true;
    // Written at once, the terminal being the shell's now; it counts.
    if (endwin() == ERR && !terminal_hung_up())
        tell_failure("endwin");
    if (undo_extras != nullptr)
        undo_extras();
}

void end_animation()
{
    set_ticker(0);  // first, so that no step draws once curses has ended; 0 is never refused
    end_screen();
}

void redraw_screen()
{
    // clearok has the next refresh clear the terminal and draw every cell,
    // not only those curses knows to have changed.
    clearok(curscr, TRUE);
    refresh();
}

// --- the terminal taken again, after the stop key ----------------------------

// What the program set beyond curses is redone first: what cannot be ends the
// program, the terminal left given back.
void resume_screen()
{
    if (redo_extras != nullptr && !redo_extras()) {
        undo_extras();  // what it set before it failed
        end_after_failures();
    }
    // refresh after endwin sets curses' modes again, at the window's size
    // now; the whole screen drawn, over whatever the shell left on it.
    resize_on_resume();
    redraw_screen();
    given_back = false;
}

// marquee_sigio's key signals, say: standard input's file status is shared
// with the shell.
void also_give_back(void (*undo)(), bool (*redo)())
{
    undo_extras = undo;
    redo_extras = redo;
}

// --- the terminal changed under the program, stopped from outside ------------

// No end_screen came before: the shell has set its own modes and written on
// the screen meanwhile, so the terminal is given back and taken again at once.
void retake_screen()
{
    // endwin first: curses' refresh takes the terminal again (its modes, the
    // alternate screen) only after an endwin, and the shell may have left
    // either since.
    end_screen();
    resume_screen();
}

// --- the end while the shell has the terminal --------------------------------

// Only what the program set beyond curses is undone: standard input's file
// status can be set from the background, the terminal's modes cannot.
void end_animation_from_background()
{
    set_ticker(0);  // as in end_animation
    if (!given_back) {
        given_back = true;  // the modes and the screen are the shell's now
        if (undo_extras != nullptr)
            undo_extras();
    }
}

// --- failures ----------------------------------------------------------------

void fail_screen(const char* label)
{
    note_failure(label);
    end_after_failures();
}

// As at the quit key: the timer stopped first, so that no step draws after.
void end_after_failures()
{
    end_animation();
    report_failures();
    std::exit(1);
}

// --- standard output not a terminal ------------------------------------------

namespace {

// Curses draws on standard output, and the program watches its terminal
// there (its size, whose process group has it, a hang-up). Sent into a file
// the picture is lost, and curses would set its modes on whichever terminal
// it finds instead (standard error's), taking keys blind, or fail only at
// the end with a word of its own. Said at once, before curses touches any
// terminal.
void refuse_output_elsewhere()
{
    std::fprintf(stderr, "%s: standard output is not a terminal, and the picture needs one\n",
                 program_invocation_short_name);
    std::exit(1);
}

}  // namespace

// --- a terminal it cannot work on, or that is gone ---------------------------

namespace {

// Without cursor addressing curses can only write on from where the cursor
// stands: the animations would fill the screen instead of moving.
bool can_address_cursor()
{
    const char* cup = tigetstr("cup");
    return cup != nullptr && cup != reinterpret_cast<const char*>(-1);
}

void refuse_terminal_without_cursor_addressing()
{
    char name[64];
    std::snprintf(name, sizeof name, "%s", termname());
    end_screen();
    std::fprintf(stderr, "%s: terminal type %s cannot address the cursor\n", program_invocation_short_name, name);
    std::exit(1);
}

}  // namespace

// A terminal that has hung up refuses every setting and every read: it is gone,
// with nobody to give its modes back to or to tell of what fails on it. What
// fails then is an end of input, not a failure.
bool terminal_hung_up()
{
    struct pollfd terminal = {STDOUT_FILENO, 0, 0};
    return poll(&terminal, 1, 0) == 1 && (terminal.revents & POLLHUP);
}
