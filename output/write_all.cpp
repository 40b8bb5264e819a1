/*
 * Loops over write(2) until the buffer is out or a write fails.
 */
#include "write_all.h"

#include <unistd.h>

#include <cerrno>

bool write_all(int fd, const char* bytes, std::size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n == -1 && errno == EINTR)
            continue;
        if (n == -1)
            return false;
        // Retrying a write that takes 0 bytes could loop for ever.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}
