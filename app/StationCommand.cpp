/*
 * Gives each station command its name for the diagnostic log. It visits the command variant with
 * one lambda per alternative, and each lambda returns a string literal, so the returned pointer
 * stays valid for the whole program.
 */
#include "app/StationCommand.h"

namespace quorvel::app {

namespace {

// Merges the lambdas into one callable, so std::visit picks the operator() whose parameter matches
// the alternative the variant holds.
template <class... F> struct Overloaded : F... { using F::operator()...; };
// Lets `Overloaded{...}` deduce its base types from the lambdas it is given.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

const char* commandName(const StationCommand& c) {
    using namespace command;
    // The visit has no default case, so an alternative added to StationCommand without a lambda
    // here stops the build, and no command can be logged without a name.
    return std::visit(Overloaded{
                          [](const Open&) { return "Open"; },
                          [](const Run&) { return "Run"; },
                          [](const MainMenu&) { return "MainMenu"; },
                          [](const Hold&) { return "Hold"; },
                          [](const Resume&) { return "Resume"; },
                          [](const EndRx&) { return "EndRx"; },
                          [](const Manual&) { return "Manual"; },
                          [](const Automatic&) { return "Automatic"; },
                          [](const IncreasePressure&) { return "IncreasePressure"; },
                          [](const DecreasePressure&) { return "DecreasePressure"; },
                          [](const IncreaseTime&) { return "IncreaseTime"; },
                          [](const DecreaseTime&) { return "DecreaseTime"; },
                          [](const SetFlowRate&) { return "SetFlowRate"; },
                          [](const SetPressureRate&) { return "SetPressureRate"; },
                          [](const AddNote&) { return "AddNote"; },
                          [](const ToggleDoorOverride&) { return "ToggleDoorOverride"; },
                          [](const AnswerNotice&) { return "AnswerNotice"; },
                          [](const AcknowledgeValueBox&) { return "AcknowledgeValueBox"; },
                          [](const AcknowledgePowerReturn&) { return "AcknowledgePowerReturn"; },
                          [](const EndAcquisition&) { return "EndAcquisition"; },
                          [](const ToggleSimulatedInput&) { return "ToggleSimulatedInput"; },
                          [](const ConfirmDepressurised&) { return "ConfirmDepressurised"; },
                          [](const LogIn&) { return "LogIn"; },
                          [](const BeginService&) { return "BeginService"; },
                      },
                      c);
}

} // namespace quorvel::app
