#include "io/IO_Keithley.h"

namespace quorvel::io {

namespace {
constexpr int kSubsystemAI = 1;
constexpr int kSubsystemAO = 2;
constexpr int kSubsystemDI = 3;
constexpr int kSubsystemDO = 4;
constexpr int kOpInitialize = 4;
constexpr int kOpConfigure = 5;
constexpr int kOpReportStatus = 10;
} // namespace

T_KeithleyIO::T_KeithleyIO(std::unique_ptr<ServiceRequest> request) : sr_(std::move(request)) {
    if (!sr_)
        sr_ = std::make_unique<NoServiceRequest>();
    sr_->SetDllName(kDriverName);
    if (sr_->DllName().empty()) {
        state_ = kNoDriver;
        status_ = {false,
                   std::string("T_KeithleyIO: DriverLINX driver ") + kDriverName + " not found"};
        return;
    }
    state_ = kDriverSelected;
    ServiceRequestFields& f = sr_->fields;
    f.Req_device = 0;
    f.Req_subsystem = 0;
    f.Req_mode = 0;
    f.Req_op = kOpInitialize;
    f.Evt_Str_type = f.Evt_Stp_type = f.Evt_Tim_type = 0;
    f.Sel_chan_N = 0;
    f.Sel_buf_N = 0;
    sr_->Refresh();
    if (f.Res_result != 0) {
        status_ = {false, "T_KeithleyIO: device initialisation failed, DriverLINX result: " +
                              std::to_string(f.Res_result)};
        // DriverLINX reports the reason itself when asked for the status.
        f.Req_op = kOpReportStatus;
        sr_->Refresh();
        f.Req_op = kOpInitialize;
        return;
    }
    state_ = kDeviceReady;
}

int T_KeithleyIO::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool T_KeithleyIO::perform(const std::string& what) {
    if (state_ == kNoDriver) {
        status_ = {false,
                   "T_KeithleyIO." + what + ": DriverLINX driver " + kDriverName + " not found"};
        return false;
    }
    state_ = kRequestSent;
    sr_->Refresh();
    if (sr_->fields.Res_result == 0) {
        state_ = kRequestDone;
        status_ = {};
        return true;
    }
    state_ = kRequestFailed;
    status_ = {false, "T_KeithleyIO." + what +
                          ", DriverLINX result: " + std::to_string(sr_->fields.Res_result)};
    return false;
}

bool T_KeithleyIO::refused(const std::string& what, int number, int size) {
    if (number >= 0 && number < size)
        return false;
    status_ = {false, "T_KeithleyIO." + what + ", Channel: " + std::to_string(number) +
                          " is outside 0.." + std::to_string(size - 1)};
    return true;
}

void T_KeithleyIO::singleValueSetup(int subsystem, int channel, std::optional<double> gain) {
    ServiceRequestFields& f = sr_->fields;
    f.Req_device = 0;
    f.Req_subsystem = subsystem;
    f.Req_mode = 1;
    f.Req_op = 0;
    f.Evt_Str_type = f.Evt_Stp_type = f.Evt_Tim_type = 0;
    f.Sel_chan_format = 0;
    f.Sel_chan_N = 1;
    f.Sel_chan_start = channel;
    f.Sel_chan_stop = channel;
    f.Sel_chan_startGainCode = gain ? sr_->GainCode(*gain) : 0;
    f.Sel_buf_N = 0;
    f.Sel_buf_notify = false;
    f.Sel_taskFlags = -16384;
}

bool T_KeithleyIO::ConfigurePort(int port, PortDirection direction) {
    std::lock_guard lock(mutex_);
    if (refused("ConfigurePort", port, kPorts))
        return false;
    ServiceRequestFields& f = sr_->fields;
    f.Req_subsystem = direction == PortDirection::Output ? kSubsystemDO : kSubsystemDI;
    f.Req_mode = 0;
    f.Req_op = kOpConfigure;
    f.Evt_Tim_type = 10;
    f.Evt_Tim_dioChannel = port;
    f.Evt_Tim_dioMode = 0;
    f.Evt_Str_type = 0;
    f.Evt_Stp_type = 0;
    f.Sel_chan_N = 0;
    return perform("ConfigurePort");
}

bool T_KeithleyIO::SendDigitalOutput(int port, std::uint8_t value) {
    std::lock_guard lock(mutex_);
    if (refused("SendDigitalOutput", port, kPorts))
        return false;
    singleValueSetup(kSubsystemDO, port, std::nullopt);
    sr_->fields.Res_Sta_ioValue = value;
    return perform("SendDigitalOutput");
}

std::optional<std::uint8_t> T_KeithleyIO::ReceiveDigitalInput(int port) {
    std::lock_guard lock(mutex_);
    if (refused("ReceiveDigitalInput", port, kPorts))
        return std::nullopt;
    singleValueSetup(kSubsystemDI, port, std::nullopt);
    if (!perform("ReceiveDigitalInput"))
        return std::nullopt;
    if (sr_->fields.Req_subsystem != kSubsystemDI) {
        status_ = {false, "Service Request Subsystem is not DL_DI!"};
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(sr_->fields.Res_Sta_ioValue & 0xFF);
}

bool T_KeithleyIO::SendAnalogOutput(int channel, double volts) {
    std::lock_guard lock(mutex_);
    if (refused("SendAnalogOutput", channel, kAnalogOutputs))
        return false;
    singleValueSetup(kSubsystemAO, channel, 2.0);
    sr_->fields.Res_Sta_ioValue = sr_->VoltsToCode(volts);
    return perform("SendAnalogOutput");
}

std::optional<double> T_KeithleyIO::ReceiveAnalogInput(int channel, int gain) {
    std::lock_guard lock(mutex_);
    if (refused("ReceiveAnalogInput", channel, kAnalogInputs))
        return std::nullopt;
    singleValueSetup(kSubsystemAI, channel, static_cast<double>(gain));
    if (!perform("ReceiveAnalogInput"))
        return std::nullopt;
    if (sr_->fields.Req_subsystem != kSubsystemAI) {
        status_ = {false, "Service Request Subsystem is not DL_AI!"};
        return std::nullopt;
    }
    const std::vector<double> volts = sr_->BufferToVolts();
    if (volts.size() != 1) {
        status_ = {false, "Can not convert data!"};
        return std::nullopt;
    }
    return volts[0];
}

DriverStatus T_KeithleyIO::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

} // namespace quorvel::io
