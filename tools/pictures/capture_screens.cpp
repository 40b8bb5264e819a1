// capture_screens: runs each of the suite's programs on a 24x80 pseudo-terminal, drives
// it a little as a person would, and writes what its screen shows to DIR/<program>.txt.
// With --casts, the same run also goes to CASTS/<program>.cast as an asciicast: every
// chunk of output with the time it arrived, up to the moment the screen was taken.
//
//   capture_screens [--out DIR] [--casts CASTS] [--fixture FILE] [PROGRAM...]
//
// Every screen is taken at a moment that is the same on each run. A run that misses
// it (on a busy machine a step may come before the keys that stop it) is tried again;
// a file is replaced only by a good capture. Exits 1 if a program could not be
// captured. userlist needs a private mount namespace; where none can be made its old
// file is kept, with a note.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "cast_file.h"
#include "scenes.h"
#include "screen_text.h"
#include "whole_file.h"

namespace {

using screens::Capture;

using screens::Scene;

const Scene scenes[] = {
    {"countoff", screens::countoff_scene},
    {"ballbox", screens::ballbox_scene},
    {"marquee", screens::marquee_scene},
    {"marquee_sigio", screens::marquee_sigio_scene},
    {"marquee_queued", screens::marquee_queued_scene},
    {"intmask", screens::intmask_scene},
    {"typeback", screens::typeback_scene},
    {"userlist", screens::userlist_scene},
};

int usage()
{
    std::fprintf(stderr, "usage: capture_screens [--out DIR] [--casts DIR] [--fixture FILE] [PROGRAM...]\n");
    return 2;
}

// true unless the program could not be captured
bool capture_one(const Scene& scene, const std::string& out_dir, const std::string& casts_dir,
                 const screens::Setting& setting)
{
    std::string path = out_dir + "/" + scene.program + ".txt";
    std::string cast_path = casts_dir + "/" + scene.program + ".cast";
    for (int attempt = 1; attempt <= screens::scene_attempts; ++attempt) {
        Capture c = scene.take(setting);
        if (c.result == Capture::Result::unavailable) {
            std::printf("%s: not captured, %s is kept: %s\n", scene.program, path.c_str(), c.why.c_str());
            return true;
        }
        if (c.result == Capture::Result::captured) {
            std::string why;
            // The recording is read back before anything is written: one its
            // tests would turn down replaces neither file.
            auto cast = casts::from_chunks(80, 24, c.chunks, c.shown_at);
            std::string cast_text = casts::to_text(cast, scene.program);
            casts::Cast read_back;
            if (!casts_dir.empty() && !casts::parse(cast_text, read_back, why)) {
                std::fprintf(stderr, "%s: the recording does not read back, %s and %s are left as they were: %s\n",
                             scene.program, path.c_str(), cast_path.c_str(), why.c_str());
                return false;
            }
            if (!whole_file::write(path, c.text, why)) {
                std::fprintf(stderr, "%s: %s\n", scene.program, why.c_str());
                return false;
            }
            std::printf("%s: %s\n", scene.program, path.c_str());
            if (casts_dir.empty())
                return true;
            if (!whole_file::write(cast_path, cast_text, why)) {
                std::fprintf(stderr, "%s: %s\n", scene.program, why.c_str());
                return false;
            }
            std::printf("%s: %s, %.1f s\n", scene.program, cast_path.c_str(), cast.events.back().at);
            return true;
        }
        std::fprintf(stderr, "%s: attempt %d of %d: %s\n", scene.program, attempt, screens::scene_attempts,
                     c.why.c_str());
    }
    std::fprintf(stderr, "%s: not captured, %s is left as it was\n", scene.program, path.c_str());
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string out_dir = SCREENS_DIR;
    std::string casts_dir;
    screens::Setting setting{SESSIONS_FIXTURE};
    std::vector<const Scene*> chosen;

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--casts") == 0 && i + 1 < argc) {
            casts_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--fixture") == 0 && i + 1 < argc) {
            setting.sessions_fixture = argv[++i];
        } else {
            const Scene* found = screens::find_scene(scenes, argv[i]);
            if (!found)
                return usage();
            chosen.push_back(found);
        }
    }
    if (chosen.empty())
        for (const auto& s : scenes)
            chosen.push_back(&s);

    for (const std::string& dir : {out_dir, casts_dir}) {
        std::error_code made;
        if (!dir.empty())
            std::filesystem::create_directories(dir, made);
        if (made) {
            std::fprintf(stderr, "capture_screens: %s: %s\n", dir.c_str(), made.message().c_str());
            return 1;
        }
    }

    bool all = true;
    for (const Scene* s : chosen) {
        all = capture_one(*s, out_dir, casts_dir, setting) && all;
        std::fflush(stdout);
    }
    return all ? 0 : 1;
}
