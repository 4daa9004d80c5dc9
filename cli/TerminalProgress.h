// A job step on a terminal: its line is printed when it starts and then
// rewritten in place with the rows read or written so far (or the seconds a
// statement has worked), at most five times a second; the line is ended
// when the step ends. Off a terminal it prints nothing, so logs and pipes
// get only the summary.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "common/Progress.h"

namespace varnel::cli {

class TerminalStep : public ProgressListener {
  public:
    TerminalStep(std::ostream& err, bool terminal, std::string text);
    ~TerminalStep() override;
    TerminalStep(const TerminalStep&) = delete;
    TerminalStep& operator=(const TerminalStep&) = delete;

    void progress(ProgressPhase phase, long long rows) override;

  private:
    using Clock = std::chrono::steady_clock;
    std::ostream& err_;
    const bool terminal_;
    const std::string text_;
    std::optional<ProgressScope> listening_;
    Clock::time_point started_, shown_;
    bool any_ = false;
    ProgressPhase phase_ = ProgressPhase::Reading;
};

}  // namespace varnel::cli
