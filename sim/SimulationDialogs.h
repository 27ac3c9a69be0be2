// The run's dialogs in the simulator: each one shown and each answer is written to the error
// stream (never to the ticket on standard output), and the dialogs left open are answered as an
// attentive operator would, a few seconds after they appear.
#pragma once

#include "control/NoticeDialogs.h"
#include "control/NoticeTexts.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::app {

class SimulationDialogs final : public control::NoticeDialogs {
public:
    // `runMs` gives the run time, which stamps each line and times the answers.
    SimulationDialogs(std::ostream& err, std::function<std::int64_t()> runMs);

    void show(control::Notice notice, const std::string& text) override;
    void hide(control::Notice notice) override;
    bool isVisible(control::Notice notice) const override;
    void setText(control::Notice notice, const std::string& text) override;

    // Dialogs open for at least `afterMs` of run time. The I/O failure dialog is never among
    // them: its only button switches the computer off.
    std::vector<control::Notice> openFor(std::int64_t afterMs) const;
    // Writes the answer line.
    void answered(control::Notice notice, control::NoticeAnswer answer);

private:
    struct Open {
        std::int64_t shownMs = 0;
        std::string text;
    };
    std::string stamp() const;

    std::ostream& err_;
    std::function<std::int64_t()> runMs_;
    std::map<control::Notice, Open> open_;
};

// The names the command line uses for the dialogs and their buttons ("ack=deviation",
// "ack=door-end").
std::optional<std::pair<control::Notice, control::NoticeAnswer>>
DialogByName(const std::string& name);
std::string DialogNames();

} // namespace quorvel::app
