#pragma once
// One scene per program: start it on a 24x80 terminal, drive it a little with keys,
// and take its screen at a moment that is the same on every run.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program_run.h"
#include "screen_text.h"

namespace screens {

struct Capture {
    enum class Result {
        captured,     // text holds the screen
        failed,       // why says what went wrong; worth another try
        unavailable,  // cannot be made on this machine at all; why says why
    };
    Result result = Result::failed;
    std::string text{};
    std::string why{};
    // The terminal's output up to the moment the screen was read, for the recording.
    std::vector<harness::Chunk> chunks{};
    harness::Clock::duration shown_at{};
};

Capture captured(const Shot& shot, bool whole_screen);
// A failure, with the screen as it stood for the message.
Capture failed(const std::string& why, const harness::Program& run);

struct Setting {
    std::string sessions_fixture;  // the login-record file userlist lists
    // How a scene starts its program, if not as itself: under the tracer, for the timelines.
    std::function<harness::Options(const std::string& program)> start{};
};

// The options a scene starts program with.
harness::Options started(const Setting& setting, const std::string& program);

// Full-screen programs (curses).
Capture ballbox_scene(const Setting& setting);
Capture marquee_scene(const Setting& setting);
Capture marquee_sigio_scene(const Setting& setting);
Capture marquee_queued_scene(const Setting& setting);

// Line programs.
Capture countoff_scene(const Setting& setting);
Capture intmask_scene(const Setting& setting);
Capture typeback_scene(const Setting& setting);
Capture userlist_scene(const Setting& setting);

// A program and the scene that takes it; a scene that fails is tried again, up
// to scene_attempts times in all.
struct Scene {
    const char* program;
    Capture (*take)(const Setting&);
};
constexpr int scene_attempts = 3;

// The scene of the program named, among scenes; nullptr if there is none.
const Scene* find_scene(std::span<const Scene> scenes, std::string_view program);

// For the timelines: intmask with the quit key pressed while the interrupt's handler
// sleeps, held back until the handler returns, then ending it at once.
Capture intmask_held_quit_scene(const Setting& setting);

}  // namespace screens
