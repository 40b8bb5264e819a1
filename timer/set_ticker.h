#pragma once

#include <cstdint>

// Arms the real-time interval timer to raise SIGALRM every n_msecs
// milliseconds, the first expiry one period from now; 0 stops it.
// Returns what setitimer returned: 0, or -1 with errno set.
int set_ticker(std::int32_t n_msecs);
