/*
 * Tracks the Treatment Options buttons as two optional flags and reports the choice once it is
 * complete.
 */
#include "control/TreatmentOptionsChoice.h"

namespace quorvel::control {

std::optional<TreatmentOptionsChoice::Choice> TreatmentOptionsChoice::press(Button b) {
    switch (b) {
    case Button::O2:
        gasOxygen_ = true;
        break;
    case Button::Air:
        gasOxygen_ = false;
        break;
    case Button::Mask:
        mask_ = true;
        break;
    case Button::Flood:
        mask_ = false;
        break;
    }
    // The dialog stays open with no gas, or with oxygen but no method. Air closes it at once and
    // keeps any method pressed before it, otherwise mask: Flood then Air gives {false, false}.
    if (!gasOxygen_ || (*gasOxygen_ && !mask_))
        return std::nullopt;
    Choice c{*gasOxygen_, mask_.value_or(true)};
    gasOxygen_.reset();
    mask_.reset();
    return c;
}

bool TreatmentOptionsChoice::isDown(Button b) const {
    switch (b) {
    case Button::O2:
        return gasOxygen_ == true;
    case Button::Air:
        return gasOxygen_ == false;
    case Button::Mask:
        return mask_ == true;
    case Button::Flood:
        return mask_ == false;
    }
    return false;
}

} // namespace quorvel::control
