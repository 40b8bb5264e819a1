#pragma once
// The terminal's track: what was typed at the program's terminal and when, known
// to the one who typed it (a capture's scene, the tracer's own pseudo-terminal),
// laid over the timeline strace gave. strace cannot see a blocked signal arrive;
// the typist saw the key pressed, so a signal key is drawn from its press to the
// signal's delivery, to its handler or its default action.

#include <string>
#include <string_view>
#include <vector>

#include "timeline.h"
#include "typed_keys.h"

namespace timeline {

struct Typed {
    long long at = 0;  // microseconds since the epoch, as strace -ttt stamps its lines
    std::string bytes{};
    int signal = 0;    // the signal the terminal made of the key; 0 for input
};

std::vector<Typed> typed_from(const std::vector<terminal_run::Keypress>& keys);

// "hello\n", "^C", "^[[A": bytes as a person reads what was typed.
std::string key_text(std::string_view bytes);

// Adds the terminal's track above the others: each send as a "typed" instant, and
// each signal key as a span from its press to the first delivery of its signal
// from the terminal after it. A second press while the first's signal is still
// pending makes no signal of its own (standard signals do not queue).
void add_terminal(Timeline& t, const std::vector<Typed>& typed);

// Keys kept beside a trace, a line each: "SECONDS.MICROS SIGNAL BYTES", the signal
// by name or "-", the bytes as a JSON string.
std::string keys_file(const std::vector<Typed>& typed);
bool read_keys_file(std::string_view text, std::vector<Typed>& out, std::string& why);

}  // namespace timeline
