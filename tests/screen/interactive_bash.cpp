#include "interactive_bash.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

#include "curses_programs_watch.h"
#include "program_run.h"

namespace curses_hardening {

using namespace std::chrono_literals;

harness::Options interactive_bash(harness::Options o)
{
    o.program_path = "/bin/bash";
    o.args = {"--norc", "--noprofile", "--noediting", "-i"};
    std::string programs = harness::program_path("");
    programs.pop_back();  // the folder, without its last slash
    const char* path = std::getenv("PATH");
    o.env.push_back("PATH=" + programs + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    o.env.push_back("PS1=$ ");
    o.env.push_back("HISTFILE=/dev/null");
    o.stderr_to_terminal = true;  // its prompt and job reports, as at a real terminal
    return o;
}

bool run_command(harness::Program& shell, const std::string& command)
{
    // A prompt since the last command: a job's news may follow it (set -b).
    auto prompted = [&] { return output_since(shell, shell.last_input()).find("$ ") != std::string::npos; };
    bool at_prompt = shell.wait_for(prompted, 10s);
    shell.send(command + "\n");
    return at_prompt;
}

std::string without_letter_o(const std::string& name)
{
    std::string typed = "$'";
    for (char c : name)
        typed += c == 'o' ? std::string("\\x6f") : std::string(1, c);
    return typed + "'";
}

pid_t job_of(const harness::Program& shell)
{
    std::ifstream children("/proc/" + std::to_string(shell.pid()) + "/task/" + std::to_string(shell.pid()) +
                           "/children");
    pid_t child = -1;
    return children >> child ? child : -1;
}

bool stop_from_outside(harness::Program& shell, pid_t job, int stops)
{
    if (kill(job, SIGSTOP) != 0)
        return false;
    return shell.wait_for(
        [&] {
            termios t {};
            return process_state(job) == 'T' && times_told(shell, "Stopped") >= stops &&
                   tcgetattr(shell.terminal_fd(), &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
        },
        5s);
}

int ending_signal(const harness::Program& shell, pid_t job)
{
    // read(2), not a stream: the file may go as it is read.
    std::string stat;
    int fd = open(("/proc/" + std::to_string(job) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            stat.assign(buf, static_cast<size_t>(n));
        close(fd);
    }
    size_t after_name = stat.rfind(')');
    if (after_name == std::string::npos) {  // collected: the shell tells how it ended
        if (times_told(shell, "Terminated") > 0)
            return SIGTERM;
        return times_told(shell, "Hangup") > 0 ? SIGHUP : 0;
    }
    std::istringstream fields(stat.substr(after_name + 2));
    std::string field;
    fields >> field;
    if (field != "Z")
        return 0;
    // The 52nd field, the 50th after the name's: its wait status.
    for (int i = 4; i <= 52 && fields >> field; ++i) {
    }
    int status = std::stoi(field);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

int times_told(const harness::Program& shell, const std::string& text)
{
    std::string out = shell.terminal_output();
    int n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size()))
        ++n;
    return n;
}

}  // namespace curses_hardening
