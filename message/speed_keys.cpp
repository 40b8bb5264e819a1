/*
 * Integer halving and overflow-checked doubling of a period: 3 halves to 1, 2 to 0.
 */
#include "speed_keys.h"

std::int32_t faster(std::int32_t period)
{
    if (period > 2)
        return period / 2;
    return 0;
}

std::int32_t slower(std::int32_t period)
{
    std::int32_t doubled = 0;
    if (__builtin_mul_overflow(period, 2, &doubled))
        return 0;
    return doubled;
}
