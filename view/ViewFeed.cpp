/*
 * Publishes each station view by rendering the state JSON once with and once without the patient,
 * then bumping a sequence and waking every waiting viewer. Viewers call next with the sequence,
 * chart generation and sample count they already hold; it returns the new state and either the
 * whole chart or only the samples they lack. The generation moves on whenever the chart cannot
 * simply be extended.
 */
#include "view/ViewFeed.h"

#include <chrono>

namespace quorvel::view {

void ViewFeed::publish(const app::StationView& view, bool connected, bool chartReplaced) {
    StateInfo info{chamber_, connected, false, texts_, temperatureInput_, oxygenInput_};
    // Both strings are rendered before the lock is taken, so waiting viewers are not held up while
    // they are built.
    std::string without = StateJson(view, info);
    info.withPatient = true;
    std::string with = StateJson(view, info);
    {
        std::lock_guard lock(mutex_);
        // Fewer samples than before, or a changed plan or marks, means a viewer's copy cannot be
        // extended, so a new generation forces the whole chart.
        if (chartReplaced || view.chart.measured.size() < chart_.measured.size() ||
            view.chart.profile != chart_.profile || view.chart.marks != chart_.marks)
            ++generation_;
        chart_ = view.chart;
        stateWithout_ = std::move(without);
        stateWithPatient_ = std::move(with);
        ++sequence_;
    }
    changed_.notify_all();
}

void ViewFeed::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

ViewFeed::Update ViewFeed::next(std::uint64_t lastSequence, std::uint64_t& chartGeneration,
                                std::size_t& chartSamples, bool withPatient, int timeoutMs) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return stopped_ || sequence_ != lastSequence; });
    Update u;
    u.stopped = stopped_;
    u.sequence = sequence_;
    // On a timeout or a stop the update carries no state and the viewer's chart counters stay as
    // they were.
    if (stopped_ || sequence_ == lastSequence)
        return u;
    u.state = withPatient ? stateWithPatient_ : stateWithout_;
    if (chartGeneration != generation_) {
        u.chart = ChartJson(chart_, 0, generation_);
        chartGeneration = generation_;
        chartSamples = chart_.measured.size();
    } else if (chartSamples < chart_.measured.size()) {
        u.chart = ChartJson(chart_, chartSamples, generation_);
        chartSamples = chart_.measured.size();
    }
    return u;
}

std::string ViewFeed::state(bool withPatient) {
    std::lock_guard lock(mutex_);
    return withPatient ? stateWithPatient_ : stateWithout_;
}

std::string ViewFeed::chart() {
    std::lock_guard lock(mutex_);
    return ChartJson(chart_, 0, generation_);
}

} // namespace quorvel::view
