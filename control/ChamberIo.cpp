/*
 * Gives each chamber Signal its established text name, for logs and test messages.
 */
#include "control/ChamberIo.h"

namespace quorvel::control {

const char* signalName(Signal s) {
    switch (s) {
    case Signal::DI_DoorLocked:
        return "DI_DoorLocked";
    case Signal::DI_EndTreatment:
        return "DI_EndTreatment";
    case Signal::DI_PatReq:
        return "DI_PatReq";
    case Signal::DI_DCOK:
        return "DI_DCOK";
    case Signal::DI_TurnOff:
        return "DI_TurnOff";
    case Signal::DO_AlarmBuzzer:
        return "DO_AlarmBuzzer";
    case Signal::DO_EOC:
        return "DO_EOC";
    case Signal::DO_WatchDog:
        return "DO_WatchDog";
    case Signal::DO_Apc:
        return "DO_Apc";
    case Signal::DO_Electric:
        return "DO_Electric";
    case Signal::DO_ShutDown:
        return "DO_ShutDown";
    case Signal::DO_SystemPower:
        return "DO_SystemPower";
    }
    // An out-of-range Signal value gets an empty name.
    return "";
}

} // namespace quorvel::control
