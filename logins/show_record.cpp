#include "show_record.h"

#include <cstdio>

// A text field that fills all 32 bytes has no zero byte, so every %s below carries a
// precision that keeps printf inside the field.

void show_info(const struct utmp* record)
{
    if (record->ut_type != USER_PROCESS)
        return;
    printf("%-8.8s", record->ut_user);
    putchar(' ');
    printf("%-8.8s", record->ut_line);
    putchar(' ');
    // The field is 32 bits; widening with its sign keeps times before 1970 before 1970.
    showtime(static_cast<time_t>(record->ut_tv.tv_sec));
    putchar('\n');
}

void show_name(const struct utmp* record)
{
    if (record->ut_type != USER_PROCESS)
        return;
    printf("%.*s\n", static_cast<int>(sizeof record->ut_user), record->ut_user);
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
