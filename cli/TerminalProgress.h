// A job step on a terminal: its line is printed when it starts and then
// rewritten in place with the rows read or written so far (or the seconds a
// statement has worked), as ProgressPacer says; the line is ended when the
// step ends, rewritten a last time with the step's final count when the
// caller gives it (finish), so the line never ends on a count the pacing
// left behind. Off a terminal it prints nothing, so logs and pipes get only
// the summary.
#pragma once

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

    // The step's final count, drawn when the step ends ("已读入 1,100,000 行").
    void finish(ProgressPhase phase, long long rows);

  private:
    std::ostream& err_;
    const bool terminal_;
    const std::string text_;
    std::optional<ProgressScope> listening_;
    ProgressPacer pacer_;
    std::string finalText_;
};

}  // namespace varnel::cli
