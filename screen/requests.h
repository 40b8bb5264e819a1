#pragma once
// The requests from outside in the curses programs: to end (SIGTERM, as kill
// and the shell's kill %1 send it; SIGHUP, a hang-up: the window closed, or
// one sent with the terminal still there, as by a terminal multiplexer or a
// session manager; SIGINT and SIGQUIT, the interrupt and the quit key), and
// the stop key (SIGTSTP). Left to curses, it would put in handlers of its own
// at initscr that end or restart curses from inside whatever curses call the
// signal landed in; left at its default, a hang-up or the quit key would end
// the program with the terminal in curses' modes.
//
// Their handlers do the whole job themselves. They are unblocked only where
// the main flow waits outside any curses call (ballbox's getchar, the message
// programs' ppoll), and every other curses call is made with them blocked
// (curses_signals): so none of them lands inside a curses call, and neither a
// tick nor a key's handler comes in while curses ends or starts again.

#include <csignal>

#include <initializer_list>

// The requests to end, in the order a stop looks for one.
inline constexpr std::initializer_list<int> end_requests = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The requests to end and the stop key.
sigset_t outside_requests();

// The signals whose handlers call curses: the tick (SIGALRM), the key signal
// (SIGIO) and the requests from outside. Blocked around every curses call
// made outside their handlers, and by each of those handlers around its own.
sigset_t curses_signals();

// Installs on_end_request for the requests to end and on_stop_key for the
// stop key, each with curses_signals blocked while it runs; a key read it
// interrupts goes on afterwards. Before initscr, so that curses leaves them
// alone. A signal ignored when the program started (nohup, a background job,
// a shell without job control) stays ignored.
void catch_outside_requests();

// A request to end: stops the timer, gives the terminal back and writes the
// failures noted (end_animation), then ends the program by the signal, as
// if it had never been caught.
void on_end_request(int signum);

// The stop key: restores the terminal for the shell (end_screen: its modes,
// the ordinary screen, what the program set beyond curses), stops the process
// as the stop key's default would, and once continued in the foreground takes
// the terminal again and draws the whole screen anew (resume_screen).
// Continued in the background (bg), it stops again until the shell's fg. A
// request to end sent while stopped, as the shell's kill %1 sends SIGTERM and
// then SIGCONT, ends the program by it, the terminal left as the shell has it.
void on_stop_key(int signum);

// True unless another process group has the terminal (the shell, or a job
// the shell put in the foreground): a read of the terminal is then refused.
bool in_foreground();

// How many times the stop key has stopped the program so far.
int times_stopped();

// True when sig was ignored when the program started: then it stays ignored.
bool ignored_from_start(int sig);
