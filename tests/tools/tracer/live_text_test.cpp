// The text as it happens, from the stored excerpts read a line at a time: each
// event's line as soon as the trace has settled it, in the words of the whole text.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "live_text.h"
#include "text_lines.h"
#include "timeline.h"
#include "timeline_text.h"
#include "whole_file.h"

namespace {

// The trace given a line at a time to a reader and to the text as it happens,
// which it writes to a file of its own.
class AsItHappens {
public:
    explicit AsItHappens(const std::string& name)
        : trace_(harness::lines_of(whole_file::read(std::string(EXCERPTS_DIR) + "/" + name + ".strace"))),
          fd_(open(out_.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)),
          text_(fd_, "p")
    {
        EXPECT_FALSE(trace_.empty()) << name;
    }
    ~AsItHappens() { close(fd_); }
    // Reads on to the end of the first line that holds `upto` (all of them if "").
    void read_to(const std::string& upto = "")
    {
        for (; next_ < trace_.size(); ) {
            std::string why;
            const std::string& line = trace_[next_++];
            ASSERT_TRUE(live_.more(line + "\n", why)) << why;
            ASSERT_TRUE(text_.write(live_));
            if (!upto.empty() && line.find(upto) != std::string::npos)
                return;
        }
        ASSERT_TRUE(upto.empty()) << "no line holds " << upto;
    }
    // What it has written, its first line (what the lines are) left out.
    std::vector<std::string> written() const
    {
        auto lines = harness::lines_of(out_.text());
        EXPECT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().find("p: as it happens, one line per event"), 0u) << lines.front();
        if (!lines.empty())
            lines.erase(lines.begin());
        return lines;
    }
    bool says(const std::string& text) const
    {
        auto lines = written();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    std::string all() const { return out_.text(); }
    // The whole text of the same trace, its first line left out.
    std::vector<std::string> whole() const
    {
        std::string trace;
        for (const auto& l : trace_)
            trace += l + "\n";
        timeline::Timeline t;
        std::string why;
        EXPECT_TRUE(timeline::read_strace(trace, t, why)) << why;
        auto lines = harness::lines_of(timeline::as_text(t, "p"));
        lines.erase(lines.begin());
        return lines;
    }

private:
    std::vector<std::string> trace_;
    size_t next_ = 0;
    harness::TempFile out_{""};
    int fd_;
    timeline::LiveTrace live_;
    timeline::LiveText text_;
};

}  // namespace

// Each line as it happens is a line of the whole text, word for word; and the whole
// text's lines are all there, but those of a handler the program ended inside.
TEST(LiveText, EachLineIsTheWholeTextsOwn)
{
    for (const char* name : {"countoff", "intmask", "intmask_interrupt_twice", "two_handlers", "typeback",
                             "marquee_queued", "ballbox_stop"}) {
        SCOPED_TRACE(name);
        AsItHappens run(name);
        run.read_to();
        std::vector<std::string> live = run.written(), whole = run.whole();
        std::sort(live.begin(), live.end());
        std::sort(whole.begin(), whole.end());
        std::vector<std::string> only_live, only_whole;
        std::set_difference(live.begin(), live.end(), whole.begin(), whole.end(), std::back_inserter(only_live));
        std::set_difference(whole.begin(), whole.end(), live.begin(), live.end(), std::back_inserter(only_whole));
        EXPECT_EQ(only_live, std::vector<std::string>{}) << run.all();
        for (const auto& l : only_whole)
            EXPECT_NE(l.find("handler: "), std::string::npos) << "not as it happened: " << l << "\n" << run.all();
        for (const auto& l : only_whole)
            EXPECT_NE(l.find("the program ended inside it"), std::string::npos) << l;
    }
}

// intmask: a line read, ^C and its handler's two seconds asleep, a read begun again
// after it, and ^\ ending it at its default action. A delivery is said at once; a
// span once it has ended; a call begun again, and a default action, once the trace
// has told how they went.
TEST(LiveText, ASpanWhenItEndsADeliveryAtOnceADefaultActionOnceKnown)
{
    AsItHappens run("intmask");
    run.read_to("--- SIGINT");
    EXPECT_TRUE(run.says("   0.599  SIGINT delivered")) << run.all();
    EXPECT_FALSE(run.says("SIGINT handler")) << run.all();
    EXPECT_FALSE(run.says("0.298  read: ")) << "the second read is begun again, or cut short: " << run.all();
    run.read_to("clock_nanosleep");
    EXPECT_TRUE(run.says("   0.599    sleep 2 s: slept 2.000 s")) << run.all();
    EXPECT_FALSE(run.says("SIGINT handler")) << run.all();
    run.read_to("rt_sigreturn");
    EXPECT_TRUE(run.says("   0.599    SIGINT handler: 2.001 s, returned at 2.600")) << run.all();
    run.read_to("--- SIGQUIT");
    EXPECT_FALSE(run.says("SIGQUIT")) << "what its default action did is the next line's to tell: " << run.all();
    run.read_to();
    EXPECT_TRUE(run.says("   2.600  SIGQUIT ended it by default, held till the SIGINT handler returned")) << run.all();
    EXPECT_TRUE(run.says("   0.298  read: 2.302 s")) << "till the end, as SA_RESTART began it again: " << run.all();
    EXPECT_TRUE(run.says("   2.600  killed by SIGQUIT")) << run.all();
}
