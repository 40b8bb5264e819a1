/*
 * Readies what a program needs to run on a pseudo-terminal: pointer lists, a merged environment,
 * the terminal pair, and the switch that makes its slave side the controlling terminal and
 * standard streams.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

extern char** environ;

namespace terminal_run {

std::vector<char*> c_strings(std::vector<std::string>& v)
{
    std::vector<char*> out;
    for (auto& s : v)
        out.push_back(s.data());
    // The null ends the list, as exec expects. The pointers hold only while v is unchanged.
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> merged_environment(const std::vector<std::string>& extra,
                                            const std::vector<std::string>& left_out)
{
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string name = name_of(*e);
        bool replaced = false;
        for (const auto& x : extra)
            replaced = replaced || name_of(x) == name;
        for (const auto& x : left_out)
            replaced = replaced || x == name;
        if (!replaced)
            env.emplace_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

bool open_terminal(const struct winsize& size, const struct termios* modes, int& master, int& slave)
{
    if (openpty(&master, &slave, nullptr, modes, &size) == -1)
        return false;
    // Neither end leaks through exec; the copies dup2 makes do not inherit this flag.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    return true;
}

void take_terminal(int slave, int in, int out, int err)
{
    // Only a session leader can take a controlling terminal, so this comes first.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (slave > 2)
        close(slave);
}

}  // namespace terminal_run
