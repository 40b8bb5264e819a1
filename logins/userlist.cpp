// userlist: lists the users logged in, from /var/run/utmp. With no arguments one line
// per session (name, terminal line, login time); with "am" "i" the names alone.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "show_record.h"

int main(int argc, char* argv[])
{
    struct utmp current_record;
    const ssize_t reclen = sizeof current_record;

    int utmpfd = open("/var/run/utmp", O_RDONLY);
    if (utmpfd == -1) {
        perror("/var/run/utmp");
        return 1;
    }

    tzset(); // the local time zone, read once for the whole listing

    // A short read is the end of the file, a trailing fragment or an error: stop.
    if (argc == 1) {
        while (read(utmpfd, &current_record, reclen) == reclen)
            show_info(&current_record);
    } else if (argc > 2 && strcmp(argv[1], "am") == 0 && strcmp(argv[2], "i") == 0) {
        while (read(utmpfd, &current_record, reclen) == reclen)
            show_name(&current_record);
    }

    close(utmpfd);
    return 0;
}
