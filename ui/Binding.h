// Binding: event bindings as data.
//
// Each row says which operation runs when a control of the main window raises
// an event. The program assembles its table at start from the frame's rows and
// each page's rows; a (control, event) pair with no row does nothing, and a
// pair with several rows runs them all in the order they were added (a page
// button switches the page, then each page takes note of the switch).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/Toolkit.h"

namespace varnel::ui {

struct Binding {
    std::string control;  // empty for the window's own events
    Event event;
    std::function<void(Toolkit&)> operation;
};

class BindingTable {
  public:
    void add(std::vector<Binding> rows) {
        for (Binding& b : rows) rows_.push_back(std::move(b));
    }
    // Runs the bound operations; false when the pair is not bound.
    bool dispatch(Toolkit& toolkit, const std::string& control, Event event) const {
        bool bound = false;
        for (const Binding& b : rows_) {
            if (b.control == control && b.event == event) {
                b.operation(toolkit);
                bound = true;
            }
        }
        return bound;
    }
    bool isBound(const std::string& control, Event event) const {
        for (const Binding& b : rows_)
            if (b.control == control && b.event == event) return true;
        return false;
    }
    const std::vector<Binding>& rows() const { return rows_; }

  private:
    std::vector<Binding> rows_;
};

}  // namespace varnel::ui
