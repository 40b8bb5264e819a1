#pragma once
// Writing one login record to standard output: the full-listing line, the user
// name alone, and the login time.

#include <ctime>

#include "login_record.h"

// "name     line     Mmm dd hh:mm\n" for a user-process record; nothing for others.
void show_info(const struct utmp* record);

// The user name and a newline for a user-process record; nothing for others.
void show_name(const struct utmp* record);

// Exactly 12 characters of the local time: month, day, hours and minutes.
void showtime(time_t timeval);

// On (for a terminal), each byte of a name or line outside printable ASCII is
// written as '?', one for one, so a record cannot send control sequences to the
// terminal and the columns stay; off (the start), the bytes go out exact.
void mask_unprintable(bool on);
