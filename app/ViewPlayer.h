// The screen's side of the station's view: each `ViewEvent` becomes the screen-port call it
// stands for, so a screen implements the same ports whether the station runs beside it or
// elsewhere. The chart's events go to `chartEvent` (the screen draws the station's chart).
#pragma once

#include "app/StationDisplay.h"
#include "app/StationView.h"
#include "control/MessageDialog.h"

#include <functional>

namespace quorvel::app {

class ViewPlayer {
public:
    struct Ports {
        control::RunScreen& screen;
        control::SafetyScreen& safetyScreen;
        control::NoticeDialogs& notices;
        control::MessageDialog& messages;
        StationDisplay& display;
        std::function<void(const ViewEvent&)> chartEvent = nullptr;
        // The session changed (opened, left, its title or units).
        std::function<void(const SessionView&)> session = nullptr;
    };
    explicit ViewPlayer(Ports ports) : ports_(std::move(ports)) {}

    void play(const ViewEvent& event);

private:
    Ports ports_;
};

} // namespace quorvel::app
