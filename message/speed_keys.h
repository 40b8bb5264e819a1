#pragma once
// marquee's speed keys: the period each proposes, in milliseconds. A result of
// 0 is no proposal; only a proposal above 0 becomes the new period.

#include <cstdint>

// "f": half the period, any remainder dropped, while the period is above 2.
std::int32_t faster(std::int32_t period);

// "s": twice the period, or no proposal when that does not fit 32 bits.
std::int32_t slower(std::int32_t period);
