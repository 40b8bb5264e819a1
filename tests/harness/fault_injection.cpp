#include "fault_injection.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace harness {

Options under_strace(const std::string& program, const std::vector<std::string>& expressions,
                     Options base)
{
    std::vector<std::string> args{"-f", "-qq", "-o", "/dev/null"};
    for (const auto& e : expressions) {
        args.emplace_back("-e");
        args.push_back(e);
    }
    args.emplace_back("--");
    args.push_back(base.program_path.empty() ? program_path(program) : base.program_path);
    args.insert(args.end(), base.args.begin(), base.args.end());
    base.args = std::move(args);
    base.program_path = "/usr/bin/strace";
    // LeakSanitizer cannot run under ptrace and would fail every normal exit.
    const std::string name = "ASAN_OPTIONS=";
    auto given = std::find_if(base.env.begin(), base.env.end(), [&](const auto& e) { return e.starts_with(name); });
    if (given != base.env.end()) {
        *given += ":detect_leaks=0";
    } else {
        base.env.push_back(asan_options("detect_leaks=0"));
    }
    return base;
}

std::string asan_options(const std::string& more)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + more;
}

std::vector<std::string> preload(const std::string& library)
{
    return {"LD_PRELOAD=" + library, asan_options("verify_asan_link_order=0")};
}

pid_t traced_program(pid_t strace_pid)
{
    std::ifstream children("/proc/" + std::to_string(strace_pid) + "/task/" +
                           std::to_string(strace_pid) + "/children");
    pid_t child = -1;
    if (children >> child)
        return child;
    return -1;
}

}  // namespace harness
