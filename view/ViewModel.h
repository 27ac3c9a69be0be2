// What the browser view shows of the station, as JSON: the chamber's state, values, clocks,
// lamps and waiting notices (`StateJson`), and the run's chart (`ChartJson`, the plan and the
// measured samples, sent whole when the plan changes and then as new samples only). The
// patient's name is written only for a viewer holding the patient-data right.
#pragma once

#include "app/StationView.h"

#include <cstddef>
#include <string>

namespace quorvel::view {

class PageTexts;

struct StateInfo {
    std::string chamber; // the configured chamber name
    bool connected = false;
    bool withPatient = false;
    // The notices' captions and lines in the site's language (English without).
    const PageTexts* texts = nullptr;
    // Whether the chamber has these inputs at all: the console shows their boxes only then.
    bool temperatureInput = true;
    bool oxygenInput = true;
};

std::string JsonString(const std::string& text);

// "Running", "Hold", "Aborted", "Complete", "Open" (a treatment opened, not started) or "Idle".
std::string RunStateName(const app::StationView& view);

std::string StateJson(const app::StationView& view, const StateInfo& info);

// The plan, its marks, the axes and the measured samples from `fromSample` on (days become
// seconds from the run's start). `generation` tells the page whether this replaces its chart.
std::string ChartJson(const app::ChartView& chart, std::size_t fromSample,
                      std::uint64_t generation);

} // namespace quorvel::view
