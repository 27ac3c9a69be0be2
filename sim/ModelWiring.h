// The chamber model wired as a site's channel tables say: its transducer's input and range, its
// valves' outputs and their voltage range, and the door's input line. A program that loads the
// model sets these through `chamber_model_set`; one started by a test takes them from its
// environment (QUORVEL_MODEL_<NAME in capitals>).
#pragma once

#include "io/ChannelTables.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::app {

struct ModelWiring {
    std::vector<std::pair<std::string, double>> settings; // the model's names, in lower case
    int doorLine = 0;
};

inline ModelWiring ChamberModelWiring(const io::ChannelTables& tables) {
    ModelWiring w;
    const io::T_AnalogChannel& p = tables.analogInputs.at(io::kPressureSlot);
    w.settings = {{"pressure_ai", p.Channel_No},
                  {"ai_min_v", p.Min_Voltage},
                  {"ai_max_v", p.Max_Voltage},
                  {"p_min_psi", p.Min_EU},
                  {"p_max_psi", p.Max_EU}};
    for (const io::T_AnalogChannel& out : tables.analogOutputs) {
        if (out.Signal_Name == "Compression Valve")
            w.settings.emplace_back("comp_ao", out.Channel_No);
        else if (out.Signal_Name == "Ventilation Valve")
            w.settings.emplace_back("vent_ao", out.Channel_No);
        w.settings.emplace_back("ao_min_v", out.Min_Voltage);
        w.settings.emplace_back("ao_max_v", out.Max_Voltage);
    }
    w.doorLine =
        tables.digital[static_cast<size_t>(io::index(io::DigitalSignal::DI_DoorLocked))].Channel;
    return w;
}

// The environment variable through which a started program's model takes `setting`.
inline std::string ModelEnvironmentName(const std::string& setting) {
    std::string name = "QUORVEL_MODEL_";
    for (char c : setting)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

} // namespace quorvel::app
