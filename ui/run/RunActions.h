// What the main and run screens' buttons ask of the run, whichever console carries it out: the
// station beside the screen, or the control process through its socket.
#pragma once

namespace quorvel::ui {

class RunActions {
public:
    virtual ~RunActions() = default;
    virtual void actionOpen() = 0;
    virtual void actionRun() = 0;
    virtual void actionHold() = 0;
    virtual void actionResume() = 0;
    virtual void actionAbort() = 0;
    virtual void btn_AutoManualClick() = 0;
    virtual void btn_IncPresClick() = 0;
    virtual void btn_DecPresClick() = 0;
    virtual void btn_IncTimeClick() = 0;
    virtual void btn_DecTimeClick() = 0;
    virtual void btn_FlowRateClick() = 0;
    virtual void btn_PresRateClick() = 0;
    virtual void tagBtnClick() = 0;
    virtual void btn_MainMenuClick() = 0;
    virtual void toggleDoorOverride() = 0;
};

} // namespace quorvel::ui
