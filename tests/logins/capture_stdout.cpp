/*
 * Borrows descriptor 1 through dup and dup2 for the length of one call, then reads the file back
 * from its start.
 */
#include "capture_stdout.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

std::string capture_stdout(const std::function<void()>& call)
{
    std::FILE* sink = std::tmpfile();
    if (sink == nullptr)
        throw std::runtime_error("tmpfile failed");
    // Text still buffered from before would otherwise end up in the sink.
    std::fflush(stdout);
    int saved = dup(1);
    dup2(fileno(sink), 1);
    call();
    // Must precede the restoring dup2, or buffered output would go to the old descriptor.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);

    std::string out;
    std::rewind(sink);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, sink)) > 0)
        out.append(buf, n);
    std::fclose(sink);
    return out;
}
