#pragma once
// Writing a whole buffer with write(2): again after a signal cut a write
// short, and on from where a short write stopped. No stdio, no locks, no
// allocation, so a signal handler may call it.

#include <cstddef>

// Writes length bytes from bytes to fd. False, with errno set, when a write
// fails, or takes nothing without saying why (EIO then).
bool write_all(int fd, const char* bytes, std::size_t length);
