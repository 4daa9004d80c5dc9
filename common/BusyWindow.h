// BusyWindow: the small "system is processing" window shown while a long
// database step runs on the user-interface thread.
//
// Lower layers (the work-database compaction) receive it as this interface so
// they never depend on the window toolkit. show() returns once the window is
// fully drawn; every show() is matched by exactly one close().
#pragma once

namespace varnel {

class BusyWindow {
public:
    virtual ~BusyWindow() = default;
    virtual void show() = 0;
    virtual void close() = 0;
};

}  // namespace varnel
