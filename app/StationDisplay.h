// What the display tick shows besides the run screen's own boxes.
#pragma once

#include <string>

namespace quorvel::app {

class StationDisplay {
public:
    virtual ~StationDisplay() = default;
    virtual void setChamberPressureText(const std::string&) {}
    virtual void setTemperatureText(const std::string&) {}
    // Lit when the door is open, END Rx or the patient's button is pressed, DC is good.
    virtual void setInputLeds(bool /*doorOpen*/, bool /*endRx*/, bool /*patientRequest*/,
                              bool /*dcOk*/) {}
};

} // namespace quorvel::app
