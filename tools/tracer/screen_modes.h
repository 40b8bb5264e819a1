#pragma once
// The modes a program's output leaves your terminal in that outlast the program (the
// alternate screen, a hidden cursor), followed through the bytes relayed to it, so
// that the terminal is given back as it was found however the program ended.

#include <termios.h>

#include <csignal>
#include <cstddef>

namespace tracer {

// Where the bytes relayed so far left the terminal. In memory the session leader
// shares, which gives the terminal back where the tracer is gone.
struct ScreenModes {
    volatile sig_atomic_t alternate = 0;      // the alternate screen on
    volatile sig_atomic_t cursor_hidden = 0;
};

// Reads the private modes set (ESC [ ? n h) and reset (ESC [ ? n l) in the bytes as
// they pass, a sequence split between two reads too.
class ModeFollower {
public:
    explicit ModeFollower(ScreenModes& modes) : modes_(modes) {}
    void follow(const char* bytes, std::size_t n);

private:
    void mode(int n, bool set);
    ScreenModes& modes_;
    enum { text, escape, sequence } state_ = text;
    bool private_ = false;
    int param_ = 0;
    int params_[8] = {};
    int count_ = 0;
};

// The terminal as it was found: the alternate screen left and the cursor shown on
// output where the bytes went, the modes set back on input. Async-signal-safe.
void give_back(int input, const struct termios& modes, int output, const ScreenModes& screen);

}  // namespace tracer
