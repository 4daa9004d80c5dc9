// Reading an outside file may need more memory than the machine has left (a
// record of tens of megabytes, a sheet's shared strings). The drivers turn
// the allocation failure into the engine's out-of-memory message, so the
// statement fails like any other instead of ending the program.
#pragma once

#include <new>

#include "common/Status.h"

namespace varnel::engine {

// The engine's message for memory running out (it says the statement did not
// finish); defined with the engine's other SQLite messages.
Status outOfMemory();

// Calls `call` and returns what it returns, or the out-of-memory failure.
template <typename Call>
auto failingWithoutMemory(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

}  // namespace varnel::engine
