// Board messages raised on the I/O thread wait here until the user-interface thread shows them:
// a modal box must never be opened from the thread that keeps the watchdog toggling.
#pragma once

#include "io/BoardMessagePort.h"
#include "io/PiMutex.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::io {

class BoardMessageQueue {
public:
    // A board that fails every cycle would otherwise pile up a box twice a second: a text already
    // waiting is not queued again, and at most kCapacity texts wait (later ones are counted).
    static constexpr std::size_t kCapacity = 16;

    void post(std::string text);
    // Takes every waiting text, oldest first.
    std::vector<std::string> take();
    // Shows every waiting text through the port; call on the user-interface thread.
    void deliverTo(BoardMessagePort& port);
    std::size_t dropped() const;

private:
    mutable PiMutex mutex_; // the I/O thread posts while the interface thread takes
    std::deque<std::string> pending_;
    std::size_t dropped_ = 0;
};

} // namespace quorvel::io
