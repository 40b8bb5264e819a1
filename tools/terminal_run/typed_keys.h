#pragma once
// What was typed at a program's terminal, a keypress for each signal key.

#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace terminal_run {

// When it was typed (by the wall clock, as strace stamps its lines), the bytes,
// and the signal the terminal made of them then (0: none).
struct Keypress {
    std::chrono::system_clock::time_point at;
    std::string bytes;
    int signal = 0;
};

// The signal the terminal's line discipline sends its foreground group for this
// byte in these modes (the interrupt, quit and suspend characters, with ISIG on); 0
// for a byte that goes to the program as input.
int signal_of_key(const struct termios& modes, char byte);

// bytes split as the terminal in these modes takes them, all stamped at: each
// signal key a keypress of its own.
std::vector<Keypress> split_keys(std::chrono::system_clock::time_point at, std::string_view bytes,
                                 const struct termios& modes);

}  // namespace terminal_run
