/*
 * Reads the modes that a new pseudo-terminal starts with, and describes in words how two sets of
 * modes differ. An empty description means that the four mode words and the control characters
 * agree; line speeds are not compared.
 */
#include "terminal_modes.h"

#include <pty.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace harness {

struct termios fresh_terminal_modes()
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == -1)
        throw std::runtime_error("openpty");
    struct termios t {};
    tcgetattr(slave, &t);
    close(slave);
    close(master);
    return t;
}

std::string modes_differ(const struct termios& want, const struct termios& got)
{
    std::ostringstream s;
    if (want.c_iflag != got.c_iflag)
        s << "input modes " << std::hex << got.c_iflag << " not " << want.c_iflag << "; ";
    if (want.c_oflag != got.c_oflag)
        s << "output modes " << std::hex << got.c_oflag << " not " << want.c_oflag << "; ";
    if (want.c_cflag != got.c_cflag)
        s << "control modes " << std::hex << got.c_cflag << " not " << want.c_cflag << "; ";
    if (want.c_lflag != got.c_lflag)
        s << "local modes " << std::hex << got.c_lflag << " not " << want.c_lflag << "; ";
    // std::hex stays in force on the stream after an earlier difference, so std::dec is set again
    // here. The int casts print codes instead of raw characters: 3 wanted and 0 found gives "is 0
    // not 3".
    for (int i = 0; i < NCCS; ++i)
        if (want.c_cc[i] != got.c_cc[i])
            s << "control character " << std::dec << i << " is " << int(got.c_cc[i]) << " not "
              << int(want.c_cc[i]) << "; ";
    return s.str();
}

}  // namespace harness
