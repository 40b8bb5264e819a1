#include "show_record.h"

#include <cstdio>

// A text field that fills all 32 bytes has no zero byte, so every %s below carries a
// precision that keeps printf inside the field.

namespace {

bool unprintable_masked = false;

constexpr int text_width = 32; // ut_user and ut_line alike

// The field as it is to be written: itself, or a copy with its unprintable
// bytes as '?' (the locale is never set, so printable is ASCII 0x20 to 0x7e).
const char* shown(const char* field, char (&copy)[text_width + 1])
{
    if (!unprintable_masked)
        return field;
    int n = 0;
    for (; n < text_width && field[n] != '\0'; ++n)
        copy[n] = field[n] >= 0x20 && field[n] < 0x7f ? field[n] : '?';
    copy[n] = '\0';
    return copy;
}

} // namespace

void mask_unprintable(bool on)
{
    unprintable_masked = on;
}

void show_info(const struct utmp* record)
{
    char copy[text_width + 1];
    if (record->ut_type != USER_PROCESS)
        return;
    printf("%-8.8s", shown(record->ut_user, copy));
    putchar(' ');
    printf("%-8.8s", shown(record->ut_line, copy));
    putchar(' ');
    // The field is 32 bits; widening with its sign keeps times before 1970 before 1970.
    showtime(static_cast<time_t>(record->ut_tv.tv_sec));
    putchar('\n');
}

void show_name(const struct utmp* record)
{
    char copy[text_width + 1];
    if (record->ut_type != USER_PROCESS)
        return;
    printf("%.*s\n", text_width, shown(record->ut_user, copy));
}

void showtime(time_t timeval)
{
    // ctime's own text, as asctime(localtime()); localtime_r does not look the
    // zone file up again for every record, which doubled a long listing's cost.
    struct tm local;
    const char* text = localtime_r(&timeval, &local) ? asctime(&local) : nullptr;
    if (text == nullptr) {
        // No text for a year that does not fit; still 12 columns, so the line keeps its shape.
        printf("%12.12s", "????????????");
        return;
    }
    printf("%12.12s", text + 4);  // "Mmm dd hh:mm" of "Www Mmm dd hh:mm:ss yyyy\n"
}
