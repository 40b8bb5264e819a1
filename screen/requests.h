#pragma once
// The requests from outside in the curses programs: to end (SIGTERM, as kill
// and the shell's kill %1 send it; SIGHUP, a hang-up: the window closed, or
// one sent with the terminal still there, as by a terminal multiplexer or a
// session manager; SIGINT and SIGQUIT, the interrupt and the quit key; and
// every other signal whose default action would end the program), the stop
// key (SIGTSTP), and a continue (SIGCONT) after a stop from outside. Left to
// curses, it would put in handlers of its own at initscr that end or restart
// curses from inside whatever curses call the signal landed in; left at its
// default, a hang-up, the quit key or SIGUSR1 would end the program with the
// terminal in curses' modes, and a continue after SIGSTOP would leave it
// drawing in the shell's.
//
// Their handlers do the whole job themselves. They are unblocked only where
// the main flow waits outside any curses call (ballbox's getchar, the message
// programs' ppoll), and every other curses call is made with them blocked
// (curses_signals): so none of them lands inside a curses call, and neither a
// tick nor a key's handler comes in while curses ends or starts again.

#include <csignal>

// The requests to end, the stop key and the continue.
sigset_t outside_requests();

// The signals whose handlers call curses: the tick (SIGALRM), the key signal
// (SIGIO) and the requests from outside. Blocked around every curses call
// made outside their handlers, and by each of those handlers around its own.
sigset_t curses_signals();

// Installs on_end_request for the requests to end, on_stop_key for the stop
// key and on_continue for SIGCONT, each with curses_signals blocked while it
// runs; a key read it interrupts goes on afterwards. Before initscr, so that
// curses leaves them alone. A signal ignored when the program started (nohup,
// a background job, a shell without job control) stays ignored. A program
// that takes SIGIO for its keys installs its own handler for it afterwards.
void catch_outside_requests();

// A request to end: stops the timer, gives the terminal back and writes the
// failures noted (end_animation), then ends the program by the signal, as
// if it had never been caught. Sent while another process group has the
// terminal (the shell's kill %1 after a stop from outside), it leaves the
// terminal's modes and screen to that group and gives back only what the
// program set beyond curses (end_animation_from_background).
void on_end_request(int signum);

// The stop key: restores the terminal for the shell (end_screen: its modes,
// the ordinary screen, what the program set beyond curses), stops the process
// as the stop key's default would, and once continued in the foreground takes
// the terminal again and draws the whole screen anew (resume_screen).
// Continued in the background (bg), it stops again until the shell's fg. A
// request to end sent while stopped, as the shell's kill %1 sends SIGTERM and
// then SIGCONT, ends the program by it, the terminal left as the shell has it.
void on_stop_key(int signum);

// A continue that the stop key did not cause: the program was stopped from
// outside (SIGSTOP from another shell, or SIGTTIN or SIGTTOU sent by kill),
// and the shell may have taken the terminal meanwhile, set its own modes and
// written on the screen. In the foreground (fg, or kill -CONT with the
// terminal still the program's) it takes the terminal again and draws the
// whole screen anew (retake_screen), as after the stop key. Continued in the
// background, it stops again, as after bg, until the shell's fg; a request to
// end sent meanwhile ends it by that request.
void on_continue(int signum);

// True unless another process group has the terminal (the shell, or a job
// the shell put in the foreground): a read of the terminal is then refused.
bool in_foreground();

// How many times the program has been stopped and continued so far, by the
// stop key or from outside.
int times_stopped();

// True when sig was ignored when the program started: then it stays ignored.
bool ignored_from_start(int sig);
