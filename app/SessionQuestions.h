// The modal questions of opening and starting a run. The console answers them with its dialogs,
// the simulator and the tests with prepared answers.
#pragma once

#include "people/RunSetup.h"

#include <optional>
#include <string>

namespace quorvel::app {

struct RunInformationAnswer {
    people::ChamberList chamber;
    people::RunNote note;
};

struct ProfileChoice {
    int profileNo = 0;
    std::string name;
};

struct TreatmentOptions {
    bool primaryGasOxygen = true; // "O2", else "Air"
    bool maskMethod = true;       // "Mask", else "Flood"
};

class SessionQuestions {
public:
    virtual ~SessionQuestions() = default;
    // "Run Information" for run `runNumber`; nullopt when cancelled.
    virtual std::optional<RunInformationAnswer> RunInformation(int runNumber) = 0;
    // "Open Profile"; nullopt when cancelled.
    virtual std::optional<ProfileChoice> OpenProfile() = 0;
    // "Would you like to make sure that everything is OK using the built in checklist control
    // list?" (Yes/No), then the check list itself (OK/Cancel).
    virtual bool AskForCheckList(const std::string& text) = 0;
    virtual bool CheckList() = 0;
    virtual TreatmentOptions ChooseTreatmentOptions() = 0;
    // The modal "Check Pressure" dialog with its three lines of text.
    virtual void CheckPressure(const std::string& text) = 0;
    // The Orvik dials reminder before Run.
    virtual void OrvikPressureDials(const std::string& text) = 0;
    virtual void Beep() {}
};

} // namespace quorvel::app
