#include "lost_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "write_all.h"

namespace {

const char label[] = "standard output";

// _exit: a flush at exit would only try the failed stream again.
[[noreturn]] void output_lost()
{
    perror(label);
    _exit(1);
}

void write_error(const char* text)
{
    // Standard error may be gone too: the status still tells.
    write_all(2, text, strlen(text));
}

} // namespace

void flush_output()
{
    // ferror too: a write that failed earlier leaves fflush nothing to fail on.
    if (fflush(stdout) == EOF || ferror(stdout))
        output_lost();
}

void close_output()
{
    flush_output();
    // A stdout closed from the start that was never written to loses nothing.
    if (fclose(stdout) == EOF && errno != EBADF)
        output_lost();
}

void output_lost_in_handler(int error)
{
    // strerrordesc_np reads a fixed table: no locale, no allocation, unlike
    // strerror. Its text is perror's in the C locale the programs run in.
    const char* reason = strerrordesc_np(error);
    write_error(label);
    write_error(": ");
    write_error(reason != nullptr ? reason : "Unknown error");
    write_error("\n");
    _exit(1);
}
