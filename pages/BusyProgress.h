// The busy window's progress line: while the busy window shows, the rows the
// engine has read or written, or the seconds a statement has been working,
// drawn at most five times a second and at once when the kind of work
// changes, so that a long read never looks hung.
#pragma once

#include <chrono>

#include "common/Progress.h"
#include "ui/Toolkit.h"

namespace varnel::pages {

class BusyProgress : public ProgressListener {
  public:
    explicit BusyProgress(ui::Toolkit& toolkit);
    void progress(ProgressPhase phase, long long rows) override;

  private:
    using Clock = std::chrono::steady_clock;
    ui::Toolkit& toolkit_;
    Clock::time_point started_, shown_;
    bool any_ = false;
    ProgressPhase phase_ = ProgressPhase::Reading;
};

}  // namespace varnel::pages
