#pragma once
// A run of a program under the tracer, as a person runs it on a terminal, with its
// files in a folder of the test's own read back: the timeline from its JSON, its
// text, its picture's script and labels, and the JSON's arrows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "plot_labels.h"
#include "plot_script.h"
#include "program_run.h"
#include "timeline.h"
#include "timeline_checks.h"
#include "whole_file.h"

namespace traced_run {

using timeline::Timeline;
using timeline_checks::script_labels;
using namespace std::chrono_literals;


// One run under the tracer: its files in a folder of the test's own.
class Traced {
public:
    explicit Traced(std::vector<std::string> command)
        : out_(std::filesystem::path(::testing::TempDir()) / ("learner-" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(out_);
        name_ = std::filesystem::path(command[0]).filename();
        harness::Options o;
        o.program_path = harness::program_path("signal-tracer");
        o.args = {"--out", out_.string(), "--"};
        o.args.insert(o.args.end(), command.begin(), command.end());
        run_.emplace("signal-tracer", o);
    }
    ~Traced() { std::filesystem::remove_all(out_); }
    harness::Program& run() { return *run_; }
    // The traced program: the tracer's session leader's first child (strace is its grandchild, apart).
    pid_t program() { return harness::traced_program(harness::traced_program(run_->pid())); }
    // strace's trace as far as it is written.
    std::string trace() const { return whole_file::read(out_ / (name_ + ".strace")); }
    bool shows(const std::string& text, int times = 1)
    {
        int n = 0;
        for (int r = 0; r < run_->rows(); ++r)
            n += run_->row(r).find(text) != std::string::npos;
        return n >= times;
    }
    // Waits for the end, then reads the timeline, its text and its picture's script
    // back; from then on the text is shown with every failure while the run lives.
    void finish(int status = 0)
    {
        auto end = run_->wait_exit(30s);
        ASSERT_TRUE(end && end->exited) << run_->screen() << run_->stderr_output();
        EXPECT_EQ(end->status, status) << run_->stderr_output();
        json_ = whole_file::read(out_ / (name_ + ".json"));
        std::string why;
        ASSERT_TRUE(timeline::from_trace_events(json_, t, why)) << why;
        text = whole_file::read(out_ / (name_ + ".txt"));
        for (const auto& l : script_labels(timeline::plot_script(t, name_, "out.svg")))
            labels.push_back(l.text);
        script = timeline::plot_script(t, name_, "out.svg");
        text_shown_.emplace(__FILE__, __LINE__, text);
    }
    bool labelled(const std::string& text) const
    {
        return std::find(labels.begin(), labels.end(), text) != labels.end();
    }
    // The arrows of the JSON: each flow's start and finish, as (tid, ts) pairs.
    std::vector<std::pair<std::pair<int, long long>, std::pair<int, long long>>> arrows() const
    {
        std::map<long long, std::pair<int, long long>> from;
        std::vector<std::pair<std::pair<int, long long>, std::pair<int, long long>>> out;
        const nlohmann::json events = nlohmann::json::parse(json_)["traceEvents"];
        for (const auto& e : events) {
            std::string ph = e["ph"];
            if (ph == "s")
                from[e["id"]] = {e["tid"].get<int>() - 1, e["ts"].get<long long>()};
            else if (ph == "f")
                out.push_back({from.at(e["id"]), {e["tid"].get<int>() - 1, e["ts"].get<long long>()}});
        }
        return out;
    }

    Timeline t;
    std::string text, script;
    std::vector<std::string> labels;

private:
    std::filesystem::path out_;
    std::string name_, json_;
    std::optional<harness::Program> run_;
    std::optional<::testing::ScopedTrace> text_shown_;
};

inline std::string all(const std::vector<std::string>& labels)
{
    std::string out;
    for (const auto& l : labels)
        out += "  " + l + "\n";
    return out;
}

// The track of a process's main flow, and of its handler.
inline int track_of(const Timeline& t, long pid, int depth)
{
    for (size_t k = 0; k < t.tracks.size(); ++k) {
        const auto& tr = t.tracks[k];
        if (tr.thread == 0 && tr.depth == depth && tr.process >= 0 &&
            static_cast<size_t>(tr.process) < t.processes.size() && t.processes[static_cast<size_t>(tr.process)].pid == pid)
            return static_cast<int>(k);
    }
    return -1;
}

}  // namespace traced_run
