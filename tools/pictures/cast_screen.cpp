// cast_screen: what a recording shows at one moment, replayed through the terminal
// emulator; one line per row, trailing blanks trimmed.
//
//   cast_screen FILE.cast SECONDS
//
// Prints the duration (the last event's time) with --duration instead.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cast_file.h"

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: cast_screen FILE.cast SECONDS|--duration\n");
        return 2;
    }
    casts::Cast cast;
    std::string why;
    if (!casts::read_file(argv[1], cast, why)) {
        std::fprintf(stderr, "cast_screen: %s\n", why.c_str());
        return 1;
    }
    if (std::strcmp(argv[2], "--duration") == 0) {
        std::printf("%.6f\n", cast.events.empty() ? 0.0 : cast.events.back().at);
        return 0;
    }
    for (const auto& row : casts::screen_at(cast, std::strtod(argv[2], nullptr)))
        std::printf("%s\n", row.c_str());
    return 0;
}
