#include "cli/TerminalProgress.h"

#include "cli/RunFolder.h"

namespace varnel::cli {

TerminalStep::TerminalStep(std::ostream& err, bool terminal, std::string text)
    : err_(err), terminal_(terminal), text_(std::move(text)) {
    if (!terminal_) return;
    err_ << text_ << std::flush;
    setProgressLineOpen(true);
    listening_.emplace(*this);
}

TerminalStep::~TerminalStep() {
    if (!terminal_) return;
    listening_.reset();
    if (!finalText_.empty()) err_ << "\r" << text_ << "  " << finalText_ << "\x1b[K";
    err_ << "\n" << std::flush;
    setProgressLineOpen(false);
}

void TerminalStep::finish(ProgressPhase phase, long long rows) {
    finalText_ = progressText(phase, rows, 0);
}

void TerminalStep::progress(ProgressPhase phase, long long rows) {
    long long seconds = 0;
    if (!pacer_.draw(phase, seconds)) return;
    // Back to the line's start, the step and its count, the rest of an
    // earlier, longer text erased.
    err_ << "\r" << text_ << "  " << progressText(phase, rows, seconds) << "\x1b[K" << std::flush;
}

}  // namespace varnel::cli
