// The text timeline of each stored excerpt, with its keys where it has them,
// against the text kept beside it (excerpts/NAME.txt), line by line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_track.h"
#include "text_lines.h"
#include "timeline.h"
#include "timeline_text.h"
#include "whole_file.h"

namespace {

// The parameter is an excerpt's base name, which picks its .strace, .keys and .txt files and heads
// the text.
class TextTimeline : public ::testing::TestWithParam<const char*> {};

TEST_P(TextTimeline, ReadsLineByLineAsKept)
{
    std::string base = std::string(EXCERPTS_DIR) + "/" + GetParam();
    timeline::Timeline t;
    std::string why;
    ASSERT_TRUE(timeline::read_strace(whole_file::read(base + ".strace"), t, why)) << why;
    std::vector<timeline::Typed> typed;
    ASSERT_TRUE(timeline::read_keys_file(whole_file::read(base + ".keys"), typed, why)) << why;
    // Has to come before as_text, or the typed keys would be missing from the text compared.
    timeline::add_terminal(t, typed);
    std::string text = timeline::as_text(t, GetParam());
    auto got = harness::lines_of(text), want = harness::lines_of(whole_file::read(base + ".txt"));
    ASSERT_FALSE(want.empty()) << base << ".txt is missing; the text now:\n" << text;
    for (size_t k = 0; k < std::max(got.size(), want.size()); ++k)
        EXPECT_EQ(k < got.size() ? got[k] : "(none)", k < want.size() ? want[k] : "(none)") << "line " << k + 1;
    if (HasFailure())
        ADD_FAILURE() << "the whole text now:\n" << text;
}

// The excerpt's name becomes the test's name, where gtest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Excerpts, TextTimeline,
                         ::testing::Values("countoff", "typeback", "intmask", "intmask_interrupt_twice",
                                           "marquee_queued", "two_handlers", "ballbox_stop"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
