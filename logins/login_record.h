#pragma once
// A record of the login-record file is glibc's struct utmp on x86-64: 384 bytes, of
// which userlist reads four fields. The file's layout is fixed, so the build stops
// if the platform header ever places them elsewhere.

#include <utmp.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

static_assert(sizeof(struct utmp) == 384, "one login record is 384 bytes");
static_assert(offsetof(struct utmp, ut_type) == 0);
static_assert(offsetof(struct utmp, ut_line) == 8);
static_assert(offsetof(struct utmp, ut_user) == 44);
static_assert(offsetof(struct utmp, ut_tv.tv_sec) == 340);

static_assert(std::is_same_v<decltype(utmp::ut_type), std::int16_t>, "type is signed 16-bit");
static_assert(sizeof(utmp::ut_line) == 32 && sizeof(utmp::ut_user) == 32);
static_assert(std::is_same_v<decltype(utmp::ut_tv.tv_sec), std::int32_t>,
              "login time is signed 32-bit in the file");
