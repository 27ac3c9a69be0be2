#include "IoTestSupport.h"

#include <dlfcn.h>
#include <stdexcept>

namespace quorvel::test {

FakeLibrary::FakeLibrary(std::string path, std::string prefix)
    : path_(std::move(path)), prefix_(std::move(prefix)) {
    // `RTLD_NOW` resolves every symbol at open, so an unusable library fails here rather than
    // mid-test. Opening the file the driver also opens yields the same loaded copy and its state.
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error("cannot open " + path_);
}

FakeLibrary::~FakeLibrary() {
    if (handle_)
        ::dlclose(handle_);
}

// Takes the exact name with no prefix; `chamberModel` uses this for its `chamber_model_*`
// functions.
void* FakeLibrary::symbol(const std::string& name) const {
    void* p = ::dlsym(handle_, name.c_str());
    if (!p)
        throw std::runtime_error(path_ + " lacks " + name);
    return p;
}

void FakeLibrary::reset() const {
    fn<void (*)()>("reset")();
}

void FakeLibrary::setFailure(const std::string& failureText) const {
    fn<void (*)(const char*)>("set_failure")(failureText.c_str());
}

// The size is read once. Any entry whose control returns a negative value is skipped, so the
// result can be shorter than `log_size`.
std::vector<std::string> FakeLibrary::log() const {
    auto size = fn<int (*)()>("log_size");
    auto entry = fn<int (*)(int, char*, int)>("log_entry");
    std::vector<std::string> out;
    const int n = size();
    for (int i = 0; i < n; ++i) {
        char buf[256];
        if (entry(i, buf, sizeof buf) >= 0)
            out.emplace_back(buf);
    }
    return out;
}

// Uses the same indexing as `log` but skips nothing, so the two results line up only when no entry
// was skipped.
std::vector<long long> FakeLibrary::logTimes() const {
    auto size = fn<int (*)()>("log_size");
    auto time = fn<long long (*)(int)>("log_time_ns");
    std::vector<long long> out;
    const int n = size();
    for (int i = 0; i < n; ++i)
        out.push_back(time(i));
    return out;
}

void FakeLibrary::clearLog() const {
    fn<void (*)()>("log_clear")();
}

// A function-local static is opened on the first call and closed at exit; between tests it is only
// reset by the caller.
FakeLibrary& fakeNidaqmx() {
    static FakeLibrary lib(QUORVEL_FAKE_NIDAQMX, "fake_nidaqmx");
    return lib;
}

FakeLibrary& fakeAdvantech() {
    static FakeLibrary lib(QUORVEL_FAKE_ADVANTECH, "fake_advantech");
    return lib;
}

FakeLibrary& fakeBioDaq() {
    static FakeLibrary lib(QUORVEL_FAKE_BIODAQ, "fake_biodaq");
    return lib;
}

FakeLibrary& chamberModel() {
    static FakeLibrary lib(QUORVEL_CHAMBER_MODEL_LIB, "fake_nidaqmx");
    return lib;
}

// An empty prefix keeps every entry; matches keep their log order.
std::vector<std::string> callsStartingWith(const std::vector<std::string>& log,
                                           const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : log)
        if (e.rfind(prefix, 0) == 0)
            out.push_back(e);
    return out;
}

io::IOSystemConfig fakeBoardConfig(int boardType) {
    io::IOSystemConfig c;
    c.boardType = boardType;
    c.niDeviceName = "Dev1";
    c.doDeviceName = "Dev2";
    c.advantechDeviceId = 0;
    c.nidaqmxLibrary = QUORVEL_FAKE_NIDAQMX;
    c.advantechLibrary = QUORVEL_FAKE_ADVANTECH;
    c.biodaqLibrary = QUORVEL_FAKE_BIODAQ;
    c.realTime = {false, false};
    return c;
}

std::string FakeServiceRequest::DllName() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->driverFound ? name_ : std::string();
}

// The request is recorded before it is carried out, so a failed request appears too. The buffer is
// cleared first so that `BufferToVolts` never returns data from an earlier request.
void FakeServiceRequest::Refresh() {
    std::lock_guard lock(shared_->mutex);
    shared_->requests.push_back(fields);
    buffer_.clear();
    if (shared_->fail) {
        fields.Res_result = 7;
        return;
    }
    fields.Res_result = 0;
    const int ch = fields.Sel_chan_start;
    // Only mode 1 requests act; any other mode succeeds and does nothing.
    if (fields.Req_mode != 1)
        return;
    switch (fields.Req_subsystem) {
    case 1:
        // A channel with no volts set is inserted and reads 0.0.
        buffer_.push_back(shared_->inputVolts[ch]);
        break;
    case 2:
        shared_->outputCodes[ch] = fields.Res_Sta_ioValue;
        break;
    case 3:
        // `at` throws for a port outside 0..2.
        fields.Res_Sta_ioValue = shared_->inputPorts.at(static_cast<size_t>(ch));
        break;
    case 4:
        shared_->outputPorts.at(static_cast<size_t>(ch)) = fields.Res_Sta_ioValue;
        break;
    default:
        break;
    }
}

} // namespace quorvel::test
