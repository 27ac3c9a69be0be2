// The station's view as the browser view serves it. One thread (the control's client) publishes
// it once a second; every viewer's stream waits for the next publication and takes the state
// JSON built once for all of them, and the chart from where that viewer's copy ends.
#pragma once

#include "app/StationView.h"
#include "view/ViewModel.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace quorvel::view {

class ViewFeed {
public:
    explicit ViewFeed(std::string chamber, const PageTexts* texts = nullptr)
        : chamber_(std::move(chamber)), texts_(texts) {}

    // The chamber's temperature and oxygen inputs, as its configuration has them.
    void setInputs(bool temperature, bool oxygen) {
        temperatureInput_ = temperature;
        oxygenInput_ = oxygen;
    }

    // `chartReplaced`: the plan changed or the samples were emptied since the last publication
    // (a new run, a stop, a rate change): viewers take the whole chart again.
    void publish(const app::StationView& view, bool connected, bool chartReplaced);
    // Wakes every waiting viewer (the server is stopping).
    void stop();

    struct Update {
        std::uint64_t sequence = 0;
        std::string state;
        // Empty when the viewer's chart is up to date.
        std::string chart;
        bool stopped = false;
    };
    // Waits up to `timeoutMs` for a publication after `lastSequence`; `chartGeneration` and
    // `chartSamples` say what the viewer's chart holds and are moved on to what it will hold.
    Update next(std::uint64_t lastSequence, std::uint64_t& chartGeneration,
                std::size_t& chartSamples, bool withPatient, int timeoutMs);

    std::string state(bool withPatient);
    std::string chart();

private:
    std::string chamber_;
    const PageTexts* texts_;
    bool temperatureInput_ = true;
    bool oxygenInput_ = true;
    std::mutex mutex_;
    std::condition_variable changed_;
    app::ChartView chart_;
    std::uint64_t sequence_ = 0;
    // Starts at 1 so that a viewer's 0 always asks for the whole chart.
    std::uint64_t generation_ = 1;
    std::string stateWithPatient_;
    std::string stateWithout_;
    bool stopped_ = false;
};

} // namespace quorvel::view
