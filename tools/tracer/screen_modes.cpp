/*
 * Output bytes run through a small state machine that picks out mode changes and records the
 * latest setting in a shared ScreenModes, from which give_back later chooses the sequences that
 * undo them. follow keeps its place in members, not locals, so a sequence may be cut anywhere
 * between two calls. Parameters reach mode only at the final byte, so an abandoned sequence
 * changes nothing.
 */
#include "screen_modes.h"

#include <unistd.h>

#include "write_all.h"

namespace tracer {

void ModeFollower::follow(const char* bytes, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        unsigned char c = static_cast<unsigned char>(bytes[k]);
        switch (state_) {
        case text:
            if (c == 0x1b)
                state_ = escape;
            break;
        case escape:
            if (c == '[') {
                state_ = sequence;
                private_ = false;
                param_ = count_ = 0;
            } else {
                if (c == 'c') {  // a full reset
                    modes_.alternate = 0;
                    modes_.cursor_hidden = 0;
                }
                state_ = c == 0x1b ? escape : text;
            }
            break;
        case sequence:
            if (c == '?' && count_ == 0 && param_ == 0) {
                private_ = true;
            } else if (c >= '0' && c <= '9') {
                param_ = param_ * 10 + (c - '0');
            } else if (c == ';') {
                // Parameters past the eighth are dropped, which keeps the write inside params_.
                if (count_ < 8)
                    params_[count_++] = param_;
                param_ = 0;
            } else if (c >= 0x40 && c <= 0x7e) {  // the final byte
                if (count_ < 8)
                    params_[count_++] = param_;
                // For ESC [ ? 2 5 l, param_ grows to 2, then 25; the final l stores it and calls
                // mode(25, false), which sets cursor_hidden to 1.
                if (private_ && (c == 'h' || c == 'l'))
                    for (int p = 0; p < count_; ++p)
                        mode(params_[p], c == 'h');
                state_ = text;
            } else if (c < 0x20 || c > 0x3f) {
                state_ = c == 0x1b ? escape : text;  // not a sequence after all
            }
            break;
        }
    }
}

void ModeFollower::mode(int n, bool set)
{
    if (n == 1049 || n == 1047 || n == 47)
        modes_.alternate = set;
    else if (n == 25)
        modes_.cursor_hidden = !set;
}

void give_back(int input, const struct termios& modes, int output, const ScreenModes& screen)
{
    if (screen.alternate) {
        const char leave[] = "\033[?1049l";
        // sizeof counts the closing NUL, which is left out of what is sent.
        write_all(output, leave, sizeof leave - 1);
    }
    if (screen.cursor_hidden) {
        const char show[] = "\033[?25h";
        write_all(output, show, sizeof show - 1);
    }
    if (input >= 0)
        tcsetattr(input, TCSANOW, &modes);
}

}  // namespace tracer
