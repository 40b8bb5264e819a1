#pragma once
// The timeline's text written as the run goes, for a second window (tail -f): each
// event's line, in the words of the whole text (timeline_text.h), as soon as the
// trace has settled it (a span's when it ends). The lines come in the order the
// trace settled them; the whole text, in order of time and with the terminal's
// track, is written at the end as before. A handler the program ended inside is
// left to the whole text, which alone can tell one left by siglongjmp.

#include <string>
#include <vector>

#include "timeline.h"

namespace timeline {

class LiveText {
public:
    // Lines go to fd, the first saying what they are.
    LiveText(int fd, const std::string& program);
    // The lines of what trace has settled since; false, with errno, once a write failed.
    bool write(const LiveTrace& trace);
    // The last line, after the program's name: how the run ended, where the whole text is.
    bool close(const std::string& last);

private:
    std::string line(const LiveTrace& trace, const Span& s) const;
    std::string line(const LiveTrace& trace, const Instant& i) const;
    bool out(const std::string& text);

    int fd_;
    std::string program_;
    size_t spans_ = 0, instants_ = 0;  // seen so far
    std::vector<size_t> waiting_spans_, waiting_instants_;  // seen, not yet settled
    std::vector<Span> stops_;                                // settled, for the handlers they fall in
    std::vector<Instant> exits_;
    bool failed_ = false;
};

}  // namespace timeline
