/*
 * Builds the options that start a program under strace or through a shell redirection, makes the
 * environment for a preloaded library, and turns strace's record of timer calls back into numbers.
 * A TempFile's file lasts from construction to destruction.
 */
#include "fault_injection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

namespace harness {

Options under_strace(const std::string& program, const std::vector<std::string>& expressions,
                     Options base, const StraceScope& scope)
{
    // The command is built while base is still whole; the next line moves base away.
    terminal_run::Command traced = terminal_run::under_strace(command_of(program, base), expressions, scope);
    return running(traced, std::move(base));
}

Options redirected(const std::string& program, const std::string& redirect, Options base)
{
    // After sh -c and its script, the next argument becomes $0 and the rest $@, so the quoted
    // expansions pass arguments with spaces unsplit. redirect is pasted in as shell text, and exec
    // puts the program in the shell's own process.
    base.args.insert(base.args.begin(), {"-c", "exec \"$0\" \"$@\" " + redirect, program_path(program)});
    base.program_path = "/bin/sh";
    return base;
}

TempFile::TempFile(const std::string& bytes)
{
    std::string name = ::testing::TempDir() + "suite-fixture-XXXXXX";
    // mkstemp replaces the X's in name itself, so name holds the real path from here on.
    int fd = mkstemp(name.data());
    if (fd == -1)
        ADD_FAILURE() << "mkstemp " << name;
    else if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        ADD_FAILURE() << "write " << name;
    if (fd != -1)
        close(fd);
    char real[PATH_MAX];
    path_ = realpath(name.c_str(), real) != nullptr ? real : name;
}

TempFile::~TempFile()
{
    unlink(path_.c_str());
}

std::string TempFile::text() const
{
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> preload(const std::string& library)
{
    return {"LD_PRELOAD=" + library, terminal_run::asan_options("verify_asan_link_order=0")};
}

std::vector<TimerSetting> timer_settings(const std::string& trace)
{
    // strace shows a negative tv_usec as the unsigned number of its bits.
    const std::regex call(R"(setitimer\(ITIMER_REAL, \{it_interval=\{tv_sec=(\d+), tv_usec=(\d+)\}.*\) += (-?\d+))");
    std::vector<TimerSetting> settings;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, call))
            continue;
        // The cast gives a negative number its sign back: 18446744073709451616 becomes -100000
        // microseconds, hence -100 ms. A period of 0 s and 500000 us with result 0 becomes {500,
        // true}.
        auto sec = static_cast<std::int64_t>(std::stoull(m[1]));
        auto usec = static_cast<std::int64_t>(std::stoull(m[2]));
        settings.push_back({sec * 1000 + usec / 1000, m[3] == "0"});
    }
    return settings;
}

}  // namespace harness
