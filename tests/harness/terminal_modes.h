#pragma once
// What a program must give back: the modes of the terminal it was started on.

#include <termios.h>

#include <string>

namespace harness {

// The modes of a pseudo-terminal nobody has touched.
struct termios fresh_terminal_modes();

// The modes that matter to a person at the terminal, compared; empty if alike,
// otherwise what differs, for a failure message.
std::string modes_differ(const struct termios& want, const struct termios& got);

}  // namespace harness
