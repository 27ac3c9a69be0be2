// Shared pieces of the I/O tests: the stand-in vendor libraries opened for their test controls,
// a Keithley board of the tests' own, and a recording message port.
#pragma once

#include "io/BoardMessagePort.h"
#include "io/IO_System.h"
#include "io/ServiceRequest.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::test {

// A stand-in library opened by path. The driver under test dlopens the same file and so shares
// its state; the test reaches the controls `<prefix>_reset`, `<prefix>_log_entry`, ...
class FakeLibrary {
public:
    FakeLibrary(std::string path, std::string prefix);
    ~FakeLibrary();
    FakeLibrary(const FakeLibrary&) = delete;
    FakeLibrary& operator=(const FakeLibrary&) = delete;

    const std::string& path() const { return path_; }
    void* symbol(const std::string& name) const; // exact name, throws when missing
    template <class Fn> Fn fn(const std::string& control) const {
        return reinterpret_cast<Fn>(symbol(prefix_ + "_" + control));
    }

    void reset() const;
    void setFailure(const std::string& failureText) const;
    std::vector<std::string> log() const;
    std::vector<long long> logTimes() const;
    void clearLog() const;

private:
    std::string path_;
    std::string prefix_;
    void* handle_ = nullptr;
};

// The stand-ins of this build, opened once per test program and reset by the caller.
FakeLibrary& fakeNidaqmx();
FakeLibrary& fakeAdvantech();
FakeLibrary& fakeBioDaq();
FakeLibrary& chamberModel(); // prefix fake_nidaqmx; chamber_model_* through symbol()

// Entries of `log` that start with `prefix`.
std::vector<std::string> callsStartingWith(const std::vector<std::string>& log,
                                           const std::string& prefix);

// A configuration for a board type with the stand-in libraries, NI devices "Dev1" (analog,
// inputs) and "Dev2" (outputs), board number 0, and no real-time requests.
io::IOSystemConfig fakeBoardConfig(int boardType);

class RecordingMessages final : public io::BoardMessagePort {
public:
    void ShowBoardMessage(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// A Keithley board for the tests: three ports, two analog outputs, analog inputs by channel.
// Every request is recorded; `driverFound` and `fail` steer the outcome.
class FakeServiceRequest final : public io::ServiceRequest {
public:
    struct Shared {
        std::mutex mutex;
        bool driverFound = true;
        bool fail = false;
        std::array<int, 3> inputPorts{};
        std::array<int, 3> outputPorts{-1, -1, -1};
        std::map<int, double> inputVolts;
        std::map<int, int> outputCodes;
        std::vector<io::ServiceRequestFields> requests;
    };
    explicit FakeServiceRequest(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void SetDllName(const std::string& name) override { name_ = name; }
    std::string DllName() const override;
    void Refresh() override;
    int GainCode(double gain) override { return static_cast<int>(gain) + 100; }
    int VoltsToCode(double volts) override { return static_cast<int>(volts * 1000.0 + 0.5); }
    std::vector<double> BufferToVolts() override { return buffer_; }

private:
    std::shared_ptr<Shared> shared_;
    std::string name_;
    std::vector<double> buffer_;
};

} // namespace quorvel::test
