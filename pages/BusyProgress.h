// The busy window's progress line: while the busy window shows, the rows the
// engine has read or written, or the seconds a statement has been working,
// drawn as ProgressPacer says, so that a long read never looks hung.
#pragma once

#include "common/Progress.h"
#include "ui/Toolkit.h"

namespace varnel::pages {

class BusyProgress : public ProgressListener {
  public:
    explicit BusyProgress(ui::Toolkit& toolkit);
    void progress(ProgressPhase phase, long long rows) override;

  private:
    ui::Toolkit& toolkit_;
    ProgressPacer pacer_;
};

}  // namespace varnel::pages
