// make test as its reader meets it, on a scratch project of its own: the real
// Makefile, presets and scripts beside a CMakeLists.txt whose tests and build
// pass or fail as each case asks, built and run by the real cmake, ninja and
// ctest. A few lines, a summary per preset, a failure's whole text, the long
// logs kept in files it names; at a terminal a line of progress rewritten in place.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "text_lines.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// 40 tests that pass, and what SCENE (at configure time, "<build type> <what>")
// makes fail (a test with 300 lines of output, the build, the configuring) or skip.
constexpr const char* scratch_project = R"(cmake_minimum_required(VERSION 3.25)
project(scratch NONE)
enable_testing()
set(scene "$ENV{SCENE}")
add_custom_target(step ALL COMMAND true)
foreach(i RANGE 1 40)
  add_test(NAME passes_${i} COMMAND sh -c "echo passing output ${i}")
endforeach()
if(scene STREQUAL "${CMAKE_BUILD_TYPE} test fails")
  add_test(NAME fails COMMAND sh -c "seq -f 'output line %g' 1 300; exit 1")
endif()
if(scene STREQUAL "${CMAKE_BUILD_TYPE} test skipped")
  add_test(NAME skipped COMMAND sh -c "exit 77")
  set_tests_properties(skipped PROPERTIES SKIP_RETURN_CODE 77)
endif()
if(scene STREQUAL "${CMAKE_BUILD_TYPE} build fails")
  add_custom_target(broken ALL COMMAND sh -c "echo 'broken.cpp:1:1: error: this does not compile'; exit 1")
endif()
if(scene STREQUAL "${CMAKE_BUILD_TYPE} configure fails")
  message(FATAL_ERROR "this does not configure")
endif()
)";

// A scratch tree: the Makefile, presets and scripts of the source, the project above.
fs::path scratch_tree(const std::string& name)
{
    fs::path tree = fs::path(::testing::TempDir()) / ("make-test-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(tree);
    fs::create_directories(tree / "scripts");
    for (const char* file : {"Makefile", "CMakePresets.json", "scripts/test.sh", "scripts/suite.sh"})
        fs::copy_file(fs::path(SOURCE_ROOT) / file, tree / file);
    std::ofstream(tree / "CMakeLists.txt") << scratch_project;
    return tree;
}

harness::Options make_test(const fs::path& tree, const std::string& scene, harness::Output output)
{
    harness::Options o;
    o.program_path = "/usr/bin/make";
    // deps is left out: it looks at the machine's packages, not at the scratch tree.
    o.args = {"-s", "-C", tree.string(), "-o", "deps", "test", "JOBS=2", "TEST_JOBS=4"};
    o.env = {"MAKEFLAGS=", "MFLAGS=", "MAKELEVEL=", "SCENE=" + scene};
    o.output = output;
    o.input = harness::Input::null;
    o.rows = 60;
    o.cols = 120;
    return o;
}

std::string read(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool has_line(const std::string& text, const std::string& pattern)
{
    for (const std::string& line : harness::lines_of(text))
        if (std::regex_match(line, std::regex(pattern)))
            return true;
    return false;
}

const std::string passed_40 = " passed, in [0-9]+ s \\(the whole log: build/";

struct Case {
    const char* name;
    const char* scene;
    bool succeeds;
    std::vector<std::string> says;      // lines it prints, each a regex
    std::vector<std::string> not_says;  // nor any line matching these
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MakeTest : public ::testing::TestWithParam<Case> {};

}  // namespace

// Without a terminal (CI, a log): what each case prints, and its status.
TEST_P(MakeTest, SaysWhatPassedAndWhatFailedInFull)
{
    const Case& c = GetParam();
    fs::path tree = scratch_tree(c.name);
    harness::Program run("make", make_test(tree, c.scene, harness::Output::pipe));
    auto end = run.wait_exit(120s);
    std::string said = run.stdout_output() + run.stderr_output();
    ASSERT_TRUE(end && end->exited) << (end ? harness::describe(*end) : "still running") << "\n" << said;
    EXPECT_EQ(end->status == 0, c.succeeds) << harness::describe(*end) << "\n" << said;
    for (const std::string& line : c.says)
        EXPECT_TRUE(has_line(said, line)) << "no line " << line << " in:\n" << said;
    for (const std::string& line : c.not_says)
        EXPECT_FALSE(has_line(said, line)) << "a line " << line << " in:\n" << said;
    // No line for each test that passed, nor for each build step: those stay in the logs.
    EXPECT_FALSE(has_line(said, ".*passes_[0-9]+.*")) << said;
    EXPECT_FALSE(has_line(said, "\\[[0-9]+/[0-9]+\\].*")) << said;
    // A failed test's output in full, every line in its order; beside it, a few lines.
    size_t lines = harness::lines_of(said).size();
    if (std::string(c.scene).ends_with("test fails")) {
        std::string expected;
        for (int i = 1; i <= 300; ++i)
            expected += "output line " + std::to_string(i) + "\n";
        EXPECT_NE(said.find(expected), std::string::npos) << said;
        lines -= 300;
    }
    EXPECT_LE(lines, 30u) << said;
    fs::remove_all(tree);
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeTest, ::testing::Values(
    Case{"all_pass", "", true,
         {"test: release: configuring and building \\(log: build/release-build.log\\)",
          "test: debug: building while the release suite runs \\(log: build/debug-build.log\\)",
          "release: 40 of 40" + passed_40 + "release-test.log\\)",
          "debug: 40 of 40" + passed_40 + "debug-test.log\\)",
          "release: 20 of 40 run"},
         {".*failed.*"}},
    Case{"release_test_fails", "Release test fails", false,
         {"release: fails: Failed after [0-9.]+ s; its output:",
          "release: 40 of 41 passed, 1 failed, in [0-9]+ s \\(the whole log: build/release-test.log\\)",
          "release: failed: fails", "test: debug: its suite not run, as the release suite failed"},
         {"debug: [0-9]+ of .*"}},
    Case{"release_test_skipped", "Release test skipped", true,
         {"release: 40 of 41 passed, 1 skipped, in [0-9]+ s \\(the whole log: build/release-test.log\\)",
          "debug: 40 of 40" + passed_40 + "debug-test.log\\)"},
         {".*failed.*"}},
    Case{"debug_test_fails", "Debug test fails", false,
         {"release: 40 of 40" + passed_40 + "release-test.log\\)",
          "debug: 40 of 41 passed, 1 failed, in [0-9]+ s \\(the whole log: build/debug-test.log\\)",
          "debug: failed: fails"},
         {}},
    Case{"debug_build_fails", "Debug build fails", false,
         {"release: 40 of 40" + passed_40 + "release-test.log\\)", "FAILED: .*",
          "broken.cpp:1:1: error: this does not compile",
          "test: debug: the build failed; its whole log: build/debug-build.log"},
         {"debug: [0-9]+ of .*"}},
    Case{"release_configure_fails", "Release configure fails", false,
         {".*this does not configure.*", "test: release: the build failed; its whole log: build/release-build.log"},
         {"release: [0-9]+ of .*", "test: debug: .*"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The logs hold what the terminal was spared: every test's line and the build's steps.
TEST(MakeTestLogs, KeepEveryTestAndEveryStep)
{
    fs::path tree = scratch_tree("logs");
    harness::Program run("make", make_test(tree, "", harness::Output::pipe));
    auto end = run.wait_exit(120s);
    ASSERT_TRUE(end && end->exited && end->status == 0) << run.stdout_output() << run.stderr_output();
    for (const char* preset : {"release", "debug"}) {
        std::string tests = read(tree / "build" / (std::string(preset) + "-test.log"));
        for (int i = 1; i <= 40; ++i)
            EXPECT_TRUE(has_line(tests, " *[0-9]+/40 Test +#[0-9]+: passes_" + std::to_string(i) + " \\.+ +Passed .*"))
                << preset << " " << i << ":\n" << tests;
        std::string build = read(tree / "build" / (std::string(preset) + "-build.log"));
        EXPECT_TRUE(has_line(build, "\\[1/1\\] .*")) << build;
    }
    fs::remove_all(tree);
}

// At a terminal the progress is one line rewritten in place: the count shows as it
// goes, and once done the screen keeps the summaries, not the counts.
TEST(MakeTestAtATerminal, ProgressIsOneLineRewrittenInPlace)
{
    fs::path tree = scratch_tree("terminal");
    harness::Options o = make_test(tree, "", harness::Output::terminal);
    o.stderr_to_terminal = true;
    harness::Program run("make", o);
    auto end = run.wait_exit(120s);
    std::string screen;
    for (int r = 0; r < run.rows(); ++r)
        screen += run.row(r) + "\n";
    ASSERT_TRUE(end && end->exited && end->status == 0) << screen;
    std::string raw = run.terminal_output();
    EXPECT_NE(raw.find("\r\x1b[Krelease: 20 of 40 run"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\x1b[Kdebug: 39 of 40 run"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\x1b[Krelease: building, 1 of 1 steps"), std::string::npos) << raw;
    EXPECT_TRUE(has_line(screen, "release: 40 of 40" + passed_40 + "release-test.log\\) *")) << screen;
    EXPECT_TRUE(has_line(screen, "debug: 40 of 40" + passed_40 + "debug-test.log\\) *")) << screen;
    EXPECT_FALSE(has_line(screen, ".* of 40 run.*")) << screen;
    EXPECT_FALSE(has_line(screen, ".*building, .*")) << screen;
    fs::remove_all(tree);
}
