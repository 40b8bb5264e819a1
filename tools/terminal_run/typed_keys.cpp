/*
 * Sorts typed bytes into those the terminal turns into signals and those the program reads;
 * split_keys asks signal_of_key about each byte.
 */
#include "typed_keys.h"

#include <unistd.h>

#include <csignal>
#include <utility>

namespace terminal_run {

int signal_of_key(const struct termios& modes, char byte)
{
    if (!(modes.c_lflag & ISIG))
        return 0;
    const std::pair<int, int> keys[] = {{VINTR, SIGINT}, {VQUIT, SIGQUIT}, {VSUSP, SIGTSTP}};
    // A disabled slot holds _POSIX_VDISABLE, so without that test this byte value itself would
    // count as a signal key.
    for (auto [index, sig] : keys)
        if (modes.c_cc[index] != _POSIX_VDISABLE && static_cast<cc_t>(byte) == modes.c_cc[index])
            return sig;
    return 0;
}

std::vector<Keypress> split_keys(std::chrono::system_clock::time_point at, std::string_view bytes,
                                 const struct termios& modes)
{
    std::vector<Keypress> out;
    for (char c : bytes) {
        int sig = signal_of_key(modes, c);
        // No byte joins a signal key's entry: with Ctrl-C as VINTR, a, b, Ctrl-C, c gives "ab",
        // Ctrl-C with SIGINT, then "c".
        if (sig || out.empty() || out.back().signal)
            out.push_back({at, std::string(1, c), sig});
        else
            out.back().bytes += c;
    }
    return out;
}

}  // namespace terminal_run
