// userlist: lists the users logged in, from /var/run/utmp. With no arguments one line
// per session (name, terminal line, login time); with "am" "i" the names alone.
// A failed open or read of the file, or a lost line of output, ends it with status 1.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "lost_output.h"
#include "show_record.h"

int main(int argc, char* argv[])
{
    struct utmp current_record;
    const ssize_t reclen = sizeof current_record;
    ssize_t got = 0;
    int status = 0;

    int utmpfd = open("/var/run/utmp", O_RDONLY);
    if (utmpfd == -1) {
        perror("/var/run/utmp");
        return 1;
    }

    tzset(); // the local time zone, read once for the whole listing
    // A name holding an escape sequence must not act on the user's terminal.
    mask_unprintable(isatty(1) == 1);

    // The end of the file or a trailing fragment ends the listing; a failed read
    // ends it too, reported, with what was listed kept. A lost line ends the
    // program at once (ferror first: no flush per record).
    bool names_only = argc > 2 && strcmp(argv[1], "am") == 0 && strcmp(argv[2], "i") == 0;
    if (argc == 1 || names_only) {
        while ((got = read(utmpfd, &current_record, reclen)) == reclen) {
            if (names_only)
                show_name(&current_record);
            else
                show_info(&current_record);
            if (ferror(stdout))
                flush_output();
        }
    }
    if (got == -1) {
        perror("/var/run/utmp");
        status = 1;
    }

    close(utmpfd);
    close_output();
    return status;
}
