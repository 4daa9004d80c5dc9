// How far long work has come. The engine counts the rows it reads in, the
// rows it writes out, and gives a sign of life while a statement works;
// whoever shows progress (the busy window, a terminal) listens for the
// length of one job by installing a ProgressScope on its thread.
#pragma once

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
