#include "io/BoardMessageQueue.h"

#include <algorithm>

namespace quorvel::io {

void BoardMessageQueue::post(std::string text) {
    std::lock_guard lock(mutex_);
    if (std::find(pending_.begin(), pending_.end(), text) != pending_.end())
        return;
    if (pending_.size() >= kCapacity) {
        ++dropped_;
        return;
    }
    pending_.push_back(std::move(text));
}

std::vector<std::string> BoardMessageQueue::take() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out(pending_.begin(), pending_.end());
    pending_.clear();
    return out;
}

void BoardMessageQueue::deliverTo(BoardMessagePort& port) {
    // Shown outside the lock: a modal box may run the event loop for as long as it stays open.
    for (const std::string& text : take())
        port.ShowBoardMessage(text);
}

std::size_t BoardMessageQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

} // namespace quorvel::io
