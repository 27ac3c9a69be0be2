// The Keithley DriverLINX Service Request: a set of request fields and a Refresh that performs the
// request they describe. DriverLINX exists only as Windows controls; on this platform there is no
// backend (NoServiceRequest), and tests stand in a board of their own.
#pragma once

#include <string>
#include <vector>

namespace quorvel::io {

struct ServiceRequestFields {
    int Req_device = 0;
    int Req_subsystem = 0; // 0 device, 1 analog input, 2 analog output, 3 digital in, 4 digital out
    int Req_mode = 0;
    int Req_op = 0;
    int Evt_Str_type = 0;
    int Evt_Stp_type = 0;
    int Evt_Tim_type = 0;
    int Evt_Tim_dioChannel = 0;
    int Evt_Tim_dioMode = 0;
    int Sel_chan_format = 0;
    int Sel_chan_N = 0;
    int Sel_chan_start = 0;
    int Sel_chan_stop = 0;
    int Sel_chan_startGainCode = 0;
    int Sel_buf_samples = 0;
    int Sel_buf_N = 0;
    bool Sel_buf_notify = false;
    int Sel_taskFlags = 0;
    int Res_Sta_ioValue = 0;
    int Res_result = 0;
};

class ServiceRequest {
public:
    virtual ~ServiceRequest() = default;

    ServiceRequestFields fields;

    // Req_DLL_name: selecting a driver; reading it back gives "" when no such driver exists.
    virtual void SetDllName(const std::string& name) = 0;
    virtual std::string DllName() const = 0;
    // Performs the request in `fields`; sets Res_result (0 success) and the result values.
    virtual void Refresh() = 0;
    virtual int GainCode(double gain) = 0;
    virtual int VoltsToCode(double volts) = 0;
    // The samples of the request's first buffer, in volts.
    virtual std::vector<double> BufferToVolts() = 0;
};

// This platform's Service Request: no DriverLINX, so no driver name ever comes back and every
// request fails.
class NoServiceRequest final : public ServiceRequest {
public:
    void SetDllName(const std::string&) override {}
    std::string DllName() const override { return {}; }
    void Refresh() override { fields.Res_result = -1; }
    int GainCode(double) override { return 0; }
    int VoltsToCode(double) override { return 0; }
    std::vector<double> BufferToVolts() override { return {}; }
};

} // namespace quorvel::io
