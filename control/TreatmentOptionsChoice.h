// "Treatment Options": the primary chamber gas ("O2" or "Air") and, on oxygen, the air-break
// method ("Mask" or "Flood"). The dialog closes as soon as the choice is complete: at once on
// "Air", otherwise once a gas and a method are both down.
#pragma once

#include <optional>

namespace quorvel::control {

class TreatmentOptionsChoice {
public:
    enum class Button { O2, Air, Mask, Flood };
    struct Choice {
        bool primaryGasOxygen = true;
        bool maskMethod = true;
    };

    // Presses a button; answers the stored choice once the dialog closes (its buttons are then
    // released for the next time).
    std::optional<Choice> press(Button button);
    bool isDown(Button button) const;

private:
    std::optional<bool> gasOxygen_;
    std::optional<bool> mask_;
};

} // namespace quorvel::control
