// capture_timelines: runs each program under strace through the terminal harness,
// with the keys and moments of its recording (scenes.h), reads the trace
// into a timeline, lays the scene's keys over it as the terminal's track, and
// writes it to DIR/<program>.json as Chrome trace events.
//
//   capture_timelines [--out DIR] [PROGRAM...]
//
// A run whose scene misses its moment is tried again; a file is replaced only by a
// good run. Exits 1 if a program could not be taken.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scenes.h"
#include "screen_text.h"
#include "terminal_track.h"
#include "timeline.h"
#include "timeline_trace.h"
#include "whole_file.h"

namespace {

using screens::Scene;

// intmask's recording shows no quit key; its timeline is where the held quit shows.
const Scene scenes[] = {
    {"countoff", screens::countoff_scene},
    {"marquee_sigio", screens::marquee_sigio_scene},
    {"marquee_queued", screens::marquee_queued_scene},
    {"intmask", screens::intmask_held_quit_scene},
    {"typeback", screens::typeback_scene},
};

bool take_one(const Scene& scene, const std::string& out_dir)
{
    std::string path = out_dir + "/" + scene.program + ".json";
    for (int attempt = 1; attempt <= screens::scene_attempts; ++attempt) {
        char log[] = "/tmp/timeline-XXXXXX";
        int fd = mkstemp(log);
        if (fd == -1) {
            std::perror("mkstemp");
            return false;
        }
        close(fd);
        std::vector<terminal_run::Keypress> keys;
        auto start = [&](const std::string& p) {
            harness::Options o = harness::running(timeline::traced(harness::command_of(p), log));
            o.keys_at_end = [&](std::vector<terminal_run::Keypress> k) { keys = std::move(k); };
            return o;
        };
        screens::Capture c = scene.take({.sessions_fixture = "", .start = start});
        std::string trace = whole_file::read(log);
        unlink(log);
        if (c.result != screens::Capture::Result::captured) {
            std::fprintf(stderr, "%s: attempt %d of %d: %s\n", scene.program, attempt, screens::scene_attempts,
                     c.why.c_str());
            continue;
        }
        timeline::Timeline t;
        std::string why;
        if (!timeline::read_strace(trace, t, why)) {
            std::fprintf(stderr, "%s: the trace does not read, %s is left as it was: %s\n", scene.program,
                         path.c_str(), why.c_str());
            return false;
        }
        timeline::add_terminal(t, timeline::typed_from(keys));
        // Written only if it reads back: a file its tests would turn down replaces nothing.
        std::string json = timeline::to_trace_events(t, scene.program);
        timeline::Timeline back;
        if (!timeline::from_trace_events(json, back, why) || !whole_file::write(path, json, why)) {
            std::fprintf(stderr, "%s: %s\n", scene.program, why.c_str());
            return false;
        }
        std::printf("%s: %s, %zu spans, %zu instants, %.1f s\n", scene.program, path.c_str(), t.spans.size(),
                    t.instants.size(), t.end / 1e6);
        return true;
    }
    std::fprintf(stderr, "%s: not taken, %s is left as it was\n", scene.program, path.c_str());
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string out_dir = TIMELINES_DIR;
    std::vector<const Scene*> chosen;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out_dir = argv[++i];
            continue;
        }
        const Scene* found = screens::find_scene(scenes, argv[i]);
        if (!found) {
            std::fprintf(stderr, "usage: capture_timelines [--out DIR] [PROGRAM...]\n");
            return 2;
        }
        chosen.push_back(found);
    }
    if (chosen.empty())
        for (const auto& s : scenes)
            chosen.push_back(&s);
    std::error_code made;
    std::filesystem::create_directories(out_dir, made);
    if (made) {
        std::fprintf(stderr, "capture_timelines: %s: %s\n", out_dir.c_str(), made.message().c_str());
        return 1;
    }
    bool all = true;
    for (const Scene* s : chosen) {
        all = take_one(*s, out_dir) && all;
        std::fflush(stdout);
    }
    return all ? 0 : 1;
}
