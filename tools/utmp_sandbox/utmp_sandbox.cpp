// utmp_sandbox: starts a program with a login-record file of the caller's choosing at
// "/var/run/utmp", in a private mount namespace.
//
//   utmp_sandbox --file PATH | --missing | --directory  PROGRAM [ARGV0 [ARGS...]]
//   utmp_sandbox --argc-probe
//
// The program gets exactly ARGV0 ARGS... as its argument vector, an empty one when
// ARGV0 is left out. Exits 77 with a message when the namespace cannot be made.
// --argc-probe starts itself with an empty argument vector and exits 10 if it then sees
// argc 0, or 11 if the kernel gave it argc 1 and an empty argv[0] instead.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "private_utmp.h"

extern char** environ;

namespace {

constexpr int cannot_sandbox = 77;

bool read_file(const char* path, std::string& out)
{
    int fd = open(path, O_RDONLY);
    if (fd == -1)
        return false;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return n == 0;
}

int usage()
{
    std::fprintf(stderr, "usage: utmp_sandbox --file PATH|--missing|--directory PROGRAM [ARGV0 [ARGS...]]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc == 0)
        return 10;
    if (argc == 1 && argv[0][0] == '\0')
        return 11;
    if (argc == 2 && std::strcmp(argv[1], "--argc-probe") == 0) {
        char* none[] = {nullptr};
        execve("/proc/self/exe", none, environ);
        std::perror("utmp_sandbox: execve");
        return 1;
    }

    UtmpKind kind;
    std::string contents;
    int next = 2;
    if (argc < 3)
        return usage();
    if (std::strcmp(argv[1], "--file") == 0) {
        kind = UtmpKind::file;
        if (argc < 4)
            return usage();
        if (!read_file(argv[2], contents)) {
            std::fprintf(stderr, "utmp_sandbox: %s: %s\n", argv[2], std::strerror(errno));
            return 2;
        }
        next = 3;
    } else if (std::strcmp(argv[1], "--missing") == 0) {
        kind = UtmpKind::missing;
    } else if (std::strcmp(argv[1], "--directory") == 0) {
        kind = UtmpKind::directory;
    } else {
        return usage();
    }

    std::string why = enter_private_utmp(kind, contents);
    if (!why.empty()) {
        std::fprintf(stderr, "utmp_sandbox: %s\n", why.c_str());
        return cannot_sandbox;
    }
    const char* program = argv[next];
    execve(program, argv + next + 1, environ);
    std::fprintf(stderr, "utmp_sandbox: %s: %s\n", program, std::strerror(errno));
    return 1;
}
