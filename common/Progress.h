// How far long work has come. The engine counts the rows it reads in, the
// rows it writes out, and gives a sign of life while a statement works;
// whoever shows progress (the busy window, a terminal) listens for the
// length of one job by installing a ProgressScope on its thread.
#pragma once

#include <chrono>
#include <string>

#include "common/Text.h"

namespace varnel {

enum class ProgressPhase {
    Reading,  // rows read into a work table so far
    Working,  // a statement is running; no row count (rows is -1)
    Writing,  // rows written to a sheet or text file so far
};

class ProgressListener {
  public:
    virtual ~ProgressListener() = default;
    virtual void progress(ProgressPhase phase, long long rows) = 0;
};

// Rows between two reports while reading or writing.
inline constexpr long long kProgressRows = 8192;

namespace detail {
inline thread_local ProgressListener* currentListener = nullptr;
}

// The listener of the current thread while the scope lives (scopes nest:
// the innermost one listens).
class ProgressScope {
  public:
    explicit ProgressScope(ProgressListener& listener) : previous_(detail::currentListener) {
        detail::currentListener = &listener;
    }
    ~ProgressScope() { detail::currentListener = previous_; }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

  private:
    ProgressListener* previous_;
};

inline bool progressWanted() {
    return detail::currentListener != nullptr;
}

inline void reportProgress(ProgressPhase phase, long long rows) {
    if (detail::currentListener) detail::currentListener->progress(phase, rows);
}

// Which reports a listener draws: the first at once, then at most five a
// second, a change between reading and writing at once, and a statement's
// sign of life only when no row count has come for a second (the engine
// gives both while it stores rows, and the count is what a user wants).
class ProgressPacer {
  public:
    using Clock = std::chrono::steady_clock;

    // True when the report is to be drawn; `seconds` is then the time since
    // the pacer was made.
    bool draw(ProgressPhase phase, long long& seconds) {
        const Clock::time_point now = Clock::now();
        if (phase == ProgressPhase::Working) {
            if (counted_ && now - lastCount_ < std::chrono::seconds(1)) return false;
        } else {
            counted_ = true;
            lastCount_ = now;
        }
        if (any_ && phase == phase_ && now - shown_ < std::chrono::milliseconds(200)) return false;
        any_ = true;
        phase_ = phase;
        shown_ = now;
        seconds = std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
        return true;
    }

  private:
    Clock::time_point started_ = Clock::now(), shown_, lastCount_;
    bool any_ = false, counted_ = false;
    ProgressPhase phase_ = ProgressPhase::Reading;
};

// What one report reads as ("已读入 12,345 行"); `seconds` is the time the
// job has taken so far, shown while a statement works.
inline std::string progressText(ProgressPhase phase, long long rows, long long seconds) {
    switch (phase) {
        case ProgressPhase::Reading:
            return "已读入 " + groupedCount(rows) + " 行";
        case ProgressPhase::Writing:
            return "已写出 " + groupedCount(rows) + " 行";
        case ProgressPhase::Working:
            break;
    }
    return "正在处理，已用 " + groupedCount(seconds) + " 秒";
}

}  // namespace varnel
