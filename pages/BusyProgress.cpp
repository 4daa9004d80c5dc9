/*
 * Puts progress reports through the pacer, which decides whether each is drawn, and writes those
 * let through into the busy window's caption.
 */
#include "pages/BusyProgress.h"

#include "ui/Layout.h"

namespace varnel::pages {

BusyProgress::BusyProgress(ui::Toolkit& toolkit) : toolkit_(toolkit) {}

void BusyProgress::progress(ProgressPhase phase, long long rows) {
    long long seconds = 0;
    if (!pacer_.draw(phase, seconds)) return;
    toolkit_.window(ui::WindowId::Busy)
        .setCaption(ui::kProgressLabel, progressText(phase, rows, seconds));
    toolkit_.refresh();
}

}  // namespace varnel::pages
