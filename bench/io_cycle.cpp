// One I/O cycle of each board type against the stand-in vendor libraries (which answer at once,
// so this is the console's own cost per cycle): median and 99th percentile per cycle.
#include "common/Clock.h"
#include "io/IO_System.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quorvel;
using namespace quorvel::io;

namespace {

#ifdef QUORVEL_FAKE_NIDAQMX
const std::string kNidaqmx = QUORVEL_FAKE_NIDAQMX;
const std::string kAdvantech = QUORVEL_FAKE_ADVANTECH;
const std::string kBioDaq = QUORVEL_FAKE_BIODAQ;
#else
// readlink does not end the path with a NUL, so its length n is used; if it fails, "." has no '/',
// the whole of it is kept, and the result is "./../lib/…", relative to the working directory.
std::string besideExecutable(const char* relative) {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(".");
    return exe.substr(0, exe.find_last_of('/')) + "/" + relative;
}

const std::string kNidaqmx = besideExecutable("../lib/libfake_nidaqmx.so");
const std::string kAdvantech = besideExecutable("../lib/libfake_advantech.so");
const std::string kBioDaq = besideExecutable("../lib/libfake_biodaq.so");
#endif

// A Keithley board that answers every request at once.
class InstantServiceRequest final : public ServiceRequest {
public:
    void SetDllName(const std::string& n) override { name_ = n; }
    std::string DllName() const override { return name_; }
    // Each request completes at once with result 0, so the Keithley cycle never waits.
    void Refresh() override { fields.Res_result = 0; }
    int GainCode(double g) override { return static_cast<int>(g); }
    // Whole millivolts, so 2.5 V becomes code 2500.
    int VoltsToCode(double v) override { return static_cast<int>(v * 1000); }
    std::vector<double> BufferToVolts() override { return {2.5}; }

private:
    std::string name_;
};

void quietLog(const std::string& path, const char* control) {
    if (void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (auto f = reinterpret_cast<void (*)(int)>(::dlsym(h, control)))
            f(0);
        ::dlclose(h);
    }
}

// state.range(0) is the board type, 0 to 6. Only TimerTick is timed, so the counters leave out the
// benchmark loop's own cost.
void BM_Cycle(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    IOSystemConfig c;
    c.boardType = type;
    c.niDeviceName = "Dev1";
    c.doDeviceName = "Dev2";
    c.nidaqmxLibrary = kNidaqmx;
    c.advantechLibrary = kAdvantech;
    c.biodaqLibrary = kBioDaq;
    c.useShutdownLogic = true;
    c.useOxygenAI = true;
    c.realTime = {false, false};
    ManualClock clock;
    quietLog(kNidaqmx, "fake_nidaqmx_set_recording");
    T_IOSystem io(c, DefaultChannelTables(true), clock, nullptr,
                  std::make_unique<InstantServiceRequest>());
    io.SetWatchdogPulse(true);
    io.SetCompValveOutput(35);
    std::vector<double> ns;
    // Room for 1,048,576 timings, so push_back rarely reallocates between cycles.
    ns.reserve(1 << 20);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        io.TimerTick();
        const auto t1 = std::chrono::steady_clock::now();
        ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    std::sort(ns.begin(), ns.end());
    state.counters["median_us"] = ns[ns.size() / 2] / 1000.0;
    // With 1,000 cycles the index is 1000*99/100 = 990; min keeps it inside the vector.
    state.counters["p99_us"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0;
    state.SetLabel(type == 0   ? "simulated"
                   : type == 1 ? "Keithley"
                   : type == 2 ? "NI + NI"
                   : type == 3 ? "NI + Advantech"
                   : type == 4 ? "Advantech"
                   : type == 5 ? "NI + BioDAQ"
                               : "BioDAQ");
}

} // namespace

// Seven benchmarks, one per board type, named by SetLabel above.
BENCHMARK(BM_Cycle)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
