#include "pages/BusyProgress.h"

#include "ui/Layout.h"

namespace varnel::pages {

BusyProgress::BusyProgress(ui::Toolkit& toolkit)
    : toolkit_(toolkit), started_(Clock::now()), shown_(started_) {}

void BusyProgress::progress(ProgressPhase phase, long long rows) {
    const Clock::time_point now = Clock::now();
    if (any_ && phase == phase_ && now - shown_ < std::chrono::milliseconds(200)) return;
    any_ = true;
    phase_ = phase;
    shown_ = now;
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
    toolkit_.window(ui::WindowId::Busy)
        .setCaption(ui::kProgressLabel, progressText(phase, rows, seconds));
    toolkit_.refresh();
}

}  // namespace varnel::pages
