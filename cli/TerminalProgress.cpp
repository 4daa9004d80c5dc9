#include "cli/TerminalProgress.h"

namespace varnel::cli {

TerminalStep::TerminalStep(std::ostream& err, bool terminal, std::string text)
    : err_(err), terminal_(terminal), text_(std::move(text)), started_(Clock::now()) {
    if (!terminal_) return;
    err_ << text_ << std::flush;
    listening_.emplace(*this);
}

TerminalStep::~TerminalStep() {
    if (!terminal_) return;
    listening_.reset();
    err_ << "\n" << std::flush;
}

void TerminalStep::progress(ProgressPhase phase, long long rows) {
    const Clock::time_point now = Clock::now();
    if (any_ && phase == phase_ && now - shown_ < std::chrono::milliseconds(200)) return;
    any_ = true;
    phase_ = phase;
    shown_ = now;
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
    // Back to the line's start, the step and its count, the rest of an
    // earlier, longer text erased.
    err_ << "\r" << text_ << "  " << progressText(phase, rows, seconds) << "\x1b[K" << std::flush;
}

}  // namespace varnel::cli
