#include "set_ticker.h"

#include <sys/time.h>

int set_ticker(std::int32_t n_msecs)
{
    // Signed division: a negative period gives a negative setting, which the
    // system refuses, leaving the old setting in force.
    std::int32_t n_sec = n_msecs / 1000;
    std::int32_t n_usecs = (n_msecs % 1000) * 1000;

    struct itimerval new_timeset {};
    new_timeset.it_interval.tv_sec = n_sec;
    new_timeset.it_interval.tv_usec = n_usecs;
    new_timeset.it_value.tv_sec = n_sec;
    new_timeset.it_value.tv_usec = n_usecs;

    return setitimer(ITIMER_REAL, &new_timeset, nullptr);
}
