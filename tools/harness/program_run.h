#pragma once
// The terminal harness: runs one real program the way a person meets it, for the
// tests (tests/harness/ adds what only they need) and the pictures' captures.
//
//   harness::Program run("ballbox", {.rows = 24, .cols = 80});
//   ASSERT_TRUE(run.wait_for([&] { return run.cell(10, 10) == U'o'; }, 5s)) << run.screen();
//   run.send("Q");
//   auto end = run.wait_exit(5s);          // std::nullopt if it did not end in time
//   EXPECT_TRUE(end && end->exited && end->status == 0);
//
// - The program starts on a fresh pseudo-terminal of rows x cols with TERM=xterm, as the
//   leader of a new session with that terminal as its controlling terminal, so the
//   interrupt key (^C, interrupt_key()) and the quit key (^\, quit_key()) reach it
//   through the line discipline as they would from a keyboard.
// - Everything it writes to the terminal is fed to libvterm (alternate screen on);
//   row(), cell(), text_at(), cursor() and screen() read what a person would see.
//   Standard error goes to a pipe of its own (stderr_output()) unless
//   stderr_to_terminal is set.
// - input = Input::pipe, Input::null or Input::file (input_file) and output =
//   Output::pipe run the line programs with standard input a pipe (send(),
//   close_input()), /dev/null or a file, and standard output a pipe
//   (stdout_output(), stdout_chunks()).
// - Every chunk of output is kept with the time it arrived, counted from the start,
//   and every key sent to the terminal with the time it was sent (keypresses()).
// - terminal_fd() is a descriptor of the test's own on the program's terminal, sharing
//   the open file with the program's standard streams: tcgetattr() on it reads the
//   terminal's modes and fcntl(F_GETFL) its file status flags, before and after a run.
// - wait_for() and wait_exit() wait for a condition with a deadline; never sleep and
//   then assert. The destructor kills the program's process group whatever happened.
// It never touches the terminal its caller runs on.

#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "pseudo_terminal.h"
#include "typed_keys.h"

namespace harness {

using Clock = std::chrono::steady_clock;

// Appends the character c to out, encoded as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Full path of one of the suite's programs in the build tree.
std::string program_path(const std::string& name);

// The words of text, split at blanks: the programs a compile definition names
// (SUITE_CURSES_PROGRAMS, say), as the build's one list gives them.
std::vector<std::string> words(const std::string& text);

enum class Input { terminal, pipe, null, file };
enum class Output { terminal, pipe };

struct Options {
    std::vector<std::string> args{};     // after the program name
    int rows = 24;
    int cols = 80;
    Input input = Input::terminal;
    Output output = Output::terminal;
    bool stderr_to_terminal = false;
    std::vector<std::string> env{};      // "NAME=value", added or replacing
    std::vector<int> ignored_signals{};  // set to SIG_IGN before exec (as nohup does)
    std::string program_path{};          // run this file instead of the named program
    std::string input_file{};            // standard input with Input::file
    // Given every keypress of the run as it is over (the Program destroyed): for a
    // tool that starts the program through code that keeps the Program to itself.
    std::function<void(std::vector<terminal_run::Keypress>)> keys_at_end{};
};

struct Chunk {
    Clock::duration at;                 // since the program started
    std::string bytes;
    int resized_rows = 0;               // on the terminal's chunks, a resize at that moment
    int resized_cols = 0;               // (with no bytes): the window's new size
};

struct Ending {
    bool exited = false;                // true: ended with status; false: by signal
    int status = -1;
    int signal = 0;
    Clock::duration at{};               // since the program started
    double cpu_seconds = 0;             // user + system time, from its resource usage
};

std::string describe(const Ending& e);

// The program (base.program_path if given) with base's arguments and environment,
// as a command; and base running a command in the program's place.
terminal_run::Command command_of(const std::string& program, const Options& base = {});
Options running(const terminal_run::Command& command, Options base = {});


class Program {
public:
    explicit Program(const std::string& program, Options options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // --- input ---
    void send(std::string_view bytes);  // to the terminal as typed, or into the stdin pipe
    void interrupt_key() { send("\x03"); }
    void quit_key() { send("\x1c"); }
    void eof_key() { send("\x04"); }
    void close_input();                 // closes the stdin pipe: end of file
    void hang_up();                     // closes every descriptor the test has on the terminal
    void kill(int sig);                 // sends sig to the program itself
    // The window resized by its user: the emulator's screen and the terminal's size
    // together, so that the terminal sends its foreground group SIGWINCH. A key of
    // several bytes or a paste is one send(), as a terminal writes it.
    // own_redraw: what the terminal itself puts on its screen as it takes the new
    // size (one that lays its lines out again, say), which the program never wrote.
    void resize(int rows, int cols, std::string_view own_redraw = {});

    // --- what the terminal shows ---
    std::string row(int r) const;                    // the whole row, cols wide, UTF-8
    // Every row as at one moment: for a check that reads several rows of one picture.
    std::vector<std::string> screen_rows() const;
    std::string text_at(int r, int c, int len) const;
    char32_t cell(int r, int c) const;               // U' ' for an empty cell
    std::pair<int, int> cursor() const;              // {row, col}
    bool alt_screen() const;
    std::string screen() const;                      // rows joined, for failure messages
    int rows() const { return options_.rows; }
    int cols() const { return options_.cols; }

    // --- raw output ---
    std::string terminal_output() const;
    std::vector<Chunk> terminal_chunks() const;
    std::string stdout_output() const;
    std::vector<Chunk> stdout_chunks() const;
    std::string stderr_output() const;
    std::vector<terminal_run::Keypress> keypresses() const;  // every send() to the terminal

    // --- waiting ---
    // Polls cond (called without any harness lock held) until it holds or the
    // deadline passes; wakes on every new output and on the program's end.
    bool wait_for(const std::function<bool()>& cond, Clock::duration timeout);
    // Waits for the program to end and for its last output to be read.
    std::optional<Ending> wait_exit(Clock::duration timeout);
    std::optional<Ending> ending() const;            // now, without waiting
    bool running() const { return !ending().has_value(); }

    pid_t pid() const { return pid_; }
    int terminal_fd() const { return slave_; }
    Clock::time_point started() const { return start_; }
    Clock::duration elapsed() const { return Clock::now() - start_; }
    // When the test last sent bytes or closed the input, since the start
    // (zero if never): what the program answers comes after it.
    Clock::duration last_input() const;

private:
    struct Emulator;
    void reader_loop();
    void waiter_loop();
    void feed_terminal(const char* data, size_t n);
    char32_t cell_held(int r, int c) const;  // with mu_ held
    std::string text_held(int r, int c, int len) const;
    void wake();

    Options options_;
    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    int in_write_ = -1;
    int out_read_ = -1;
    int err_read_ = -1;
    int wake_pipe_[2] = {-1, -1};
    Clock::time_point start_;

    mutable std::mutex mu_;
    std::condition_variable changed_;
    unsigned long version_ = 0;
    std::unique_ptr<Emulator> emu_;
    std::string term_bytes_, out_bytes_, err_bytes_;
    std::vector<Chunk> term_chunks_, out_chunks_;
    std::vector<terminal_run::Keypress> keypresses_;
    std::optional<Ending> ending_;
    Clock::duration last_input_{};
    bool drained_ = false;
    bool hang_up_requested_ = false;
    bool stopping_ = false;

    std::thread reader_, waiter_;
};

// The time stamps of the chunks whose bytes, added up, first contain each needle in
// turn: for "each number arrives on its own tick" checks.
std::vector<Clock::duration> arrival_times(const std::vector<Chunk>& chunks,
                                           const std::vector<std::string>& needles);

// A duration in seconds, for a test's bounds and messages.
double seconds(Clock::duration d);

// CPU time (user + system) the process has used so far, from /proc; negative if gone.
double cpu_seconds(pid_t pid);

// The number of the system call the process is inside now (SYS_read, say), from
// /proc; -1 while it runs in user space, or once it is gone.
long current_syscall(pid_t pid);

// The process's command name (its comm in /proc, say "sleep"); "" once it is gone.
std::string process_name(pid_t pid);

}  // namespace harness
