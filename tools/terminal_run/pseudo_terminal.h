#pragma once
// A program started on a pseudo-terminal of ours, as the leader of its session.

#include <sys/ioctl.h>
#include <termios.h>

#include <string>
#include <vector>

namespace terminal_run {

// A program to start: its file, its arguments after its name, and the entries
// ("NAME=value") added to our environment or replacing ours of that name.
struct Command {
    std::string path;
    std::vector<std::string> args{};
    std::vector<std::string> env{};
};

// An argument or environment list for execve: each string's bytes, then a null pointer.
std::vector<char*> c_strings(std::vector<std::string>& v);

// The environment a program starts with: ours, each of extra's entries ("NAME=value")
// added or replacing ours of its name, and the names in left_out taken out.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra,
                                            const std::vector<std::string>& left_out = {});

// A pseudo-terminal of that size, in modes if given (else the system's own), both
// its ends closed on exec; false, with errno, where none can be opened.
bool open_terminal(const struct winsize& size, const struct termios* modes, int& master, int& slave);

// In a child just forked, before it execs (async-signal-safe calls only): a session
// of its own with slave as its controlling terminal, and in, out and err as its
// standard input, output and error.
void take_terminal(int slave, int in, int out, int err);

}  // namespace terminal_run
