// A stand-in for the NI-DAQmx library: tasks, digital lines and analog channels kept in memory,
// every call logged. Built twice: as the plain fake of the tests, and with QUORVEL_CHAMBER_MODEL
// as the chamber model, whose pressure input follows a simulated chamber driven by the valve
// outputs (see docs/ARCHITECTURE.md, "I/O", for its parameters).
#include "io/NidaqmxApi.h"

#include "FakeCommon.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <type_traits>

using namespace quorvel::io::daqmx;

#ifdef QUORVEL_CHAMBER_MODEL
#define FAILURE_ENV "QUORVEL_MODEL_FAILURE"
#define LINES_ENV "QUORVEL_MODEL_LINES"
#define CONTROL_ENV "QUORVEL_MODEL_CONTROL"
#else
#define FAILURE_ENV "QUORVEL_FAKE_NIDAQMX_FAILURE"
#define LINES_ENV "QUORVEL_FAKE_NIDAQMX_LINES"
#endif

namespace {

constexpr int32 kErrInvalidTask = -200088;
constexpr int32 kErrDeviceMissing = -200220;
constexpr int32 kErrRead = -200279;
constexpr int32 kErrWrite = -200475;
constexpr int32 kErrValueOutOfRange = -200077;
constexpr int32 kWarning = 200015;

enum Kind { kNone, kDO, kDI, kAO, kAI };

struct Task {
    std::string channel;
    Kind kind = kNone;
    double min = 0, max = 0;
};

#ifdef QUORVEL_CHAMBER_MODEL
// A chamber of fixed volume and temperature: ideal gas, so the pressure moves with the amount of
// gas. Flow through a valve grows with its opening and with sqrt(dp x p_upstream), a simple form
// of flow through an orifice. Valves move towards their command with a first-order lag.
// The transducer is a real one: it reads `offset_psi` high (also at the surface) with noise of
// up to +-`noise_psi` on every reading, from a generator seeded with `noise_seed`, so a run's
// readings repeat exactly from one test run to the next.
//
// Three chambers are built in, chosen with `chamber` (QUORVEL_MODEL_CHAMBER=default|small|large,
// or 0, 1, 2 through chamber_model_set); the keys set one by one go over the chosen chamber's:
//   default  1000 l, comp_k 2.5, vent_k 9,  both valves 1 s: a multiplace chamber of middle size.
//   small     250 l, comp_k 1.25, vent_k 4.5, valves 0.3 s: a monoplace; per litre twice the
//            valve capacity of the default, so the pressure answers a valve twice as fast.
//   large    4000 l, comp_k 10, vent_k 36, compression valve 1 s, vent valve 3 s: the default's
//            capacity per litre behind a slow vent actuator, so the vent answers late.
// All three run on a 60 psig supply. `vent_tau_s` below 0 means the vent moves as `valve_tau_s`.
class Chamber {
public:
    Chamber() { reset(); }

    static int chamberByName(const std::string& name) {
        if (name == "small" || name == "1")
            return 1;
        if (name == "large" || name == "2")
            return 2;
        return 0;
    }

    void applyChamber(int which) {
        struct Preset {
            double volume, compK, ventK, tau, ventTau;
        };
        static constexpr Preset presets[] = {
            {1000, 2.5, 9.0, 1.0, -1}, {250, 1.25, 4.5, 0.3, -1}, {4000, 10, 36, 1.0, 3.0}};
        const Preset& c = presets[std::clamp(which, 0, 2)];
        p_["chamber"] = std::clamp(which, 0, 2);
        p_["volume_l"] = c.volume;
        p_["comp_k"] = c.compK;
        p_["vent_k"] = c.ventK;
        p_["valve_tau_s"] = c.tau;
        p_["vent_tau_s"] = c.ventTau;
    }

    void reset() {
        p_ = {{"volume_l", 1000},
              {"supply_psig", 60},
              {"ambient_psia", 14.696},
              {"comp_k", 2.5},
              {"vent_k", 9.0},
              {"leak_k", 0},
              {"valve_tau_s", 1.0},
              {"start_psig", 0},
              {"pressure_ai", 1},
              {"temp_ai", 0},
              {"oxygen_ai", 2},
              {"comp_ao", 0},
              {"vent_ao", 1},
              {"ao_min_v", 0},
              {"ao_max_v", 5},
              {"ai_min_v", 1},
              {"ai_max_v", 5},
              {"p_min_psi", 0},
              {"p_max_psi", 50},
              {"temp_v", 1.8444},
              {"oxygen_v", 1.05},
              {"di_level", 1},
              {"step_ms", 500},
              {"clock", 0},
              {"offset_psi", 0.05},
              {"noise_psi", 0.02},
              {"noise_seed", 1},
              // Model time per real time on the steady clock (a control run faster for tests).
              {"speed", 1}};
        const char* chamber = std::getenv("QUORVEL_MODEL_CHAMBER");
        applyChamber(chamber ? chamberByName(chamber) : 0);
        for (auto& [key, value] : p_) {
            if (key == "chamber")
                continue;
            std::string env = "QUORVEL_MODEL_" + key;
            for (char& c : env)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (const char* v = std::getenv(env.c_str()); v && *v) {
                if (key == "clock")
                    value = std::string(v) == "read" ? 1 : std::string(v) == "manual" ? 2 : 0;
                else
                    value = std::atof(v);
            }
        }
        pressure_ = p_["start_psig"];
        seed();
        compCmd_ = ventCmd_ = compPos_ = ventPos_ = 0;
        time_ = 0;
        last_ = std::chrono::steady_clock::now();
    }

    double& param(const std::string& key) { return p_[key]; }
    bool hasParam(const std::string& key) const { return p_.count(key) != 0; }

    double get(const std::string& key) {
        if (key == "pressure_psig")
            return pressure_;
        if (key == "comp_opening")
            return compPos_;
        if (key == "vent_opening")
            return ventPos_;
        if (key == "time_s")
            return time_;
        return hasParam(key) ? p_[key] : NAN;
    }
    void setState(const std::string& key, double v) {
        if (key == "pressure_psig") {
            pressure_ = v;
        } else if (key == "chamber") {
            applyChamber(static_cast<int>(v));
        } else {
            p_[key] = v;
            if (key == "noise_seed")
                seed();
        }
    }

    bool isChannel(const std::string& chan, const char* suffix, const char* key) {
        const std::string want =
            "/" + std::string(suffix) + std::to_string(static_cast<int>(p_[key]));
        return chan.size() > want.size() &&
               chan.compare(chan.size() - want.size(), want.size(), want) == 0;
    }

    // Brings the model up to date before a reading or a change of command.
    void catchUp() {
        const auto now = std::chrono::steady_clock::now();
        if (p_["clock"] == 0)
            advance(std::chrono::duration<double>(now - last_).count() * p_["speed"]);
        last_ = now;
    }
    void onPressureRead() {
        catchUp();
        if (p_["clock"] == 1)
            advance(p_["step_ms"] / 1000.0);
    }

    void setValve(bool comp, double volts, bool stuck) {
        catchUp();
        if (stuck)
            return;
        const double span = p_["ao_max_v"] - p_["ao_min_v"];
        const double u = span == 0 ? 0 : std::clamp((volts - p_["ao_min_v"]) / span, 0.0, 1.0);
        (comp ? compCmd_ : ventCmd_) = u;
    }

    // What the transducer reads: the chamber's pressure, its offset and this reading's noise.
    double readingPsi() {
        // xorshift64*: small, and the same sequence on every platform.
        noise_ ^= noise_ >> 12;
        noise_ ^= noise_ << 25;
        noise_ ^= noise_ >> 27;
        const std::uint64_t r = noise_ * 2685821657736338717ULL;
        const double u = static_cast<double>(r >> 11) / 9007199254740992.0; // [0, 1)
        return pressure_ + p_["offset_psi"] + (2 * u - 1) * p_["noise_psi"];
    }

    double pressureVolts() {
        const double psi = readingPsi();
        const double span = p_.at("p_max_psi") - p_.at("p_min_psi");
        const double frac = span == 0 ? 0 : (psi - p_.at("p_min_psi")) / span;
        return p_.at("ai_min_v") + frac * (p_.at("ai_max_v") - p_.at("ai_min_v"));
    }

    void advance(double seconds) {
        while (seconds > 1e-9) {
            const double dt = std::min(seconds, 0.01);
            step(dt);
            seconds -= dt;
            time_ += dt;
        }
    }

private:
    void seed() {
        noise_ = static_cast<std::uint64_t>(p_["noise_seed"]) * 0x9E3779B97F4A7C15ULL + 1;
    }

    void step(double dt) {
        const auto lag = [dt](double tau) { return tau <= 0 ? 1.0 : 1.0 - std::exp(-dt / tau); };
        const double ventTau = p_["vent_tau_s"] < 0 ? p_["valve_tau_s"] : p_["vent_tau_s"];
        compPos_ += (compCmd_ - compPos_) * lag(p_["valve_tau_s"]);
        ventPos_ += (ventCmd_ - ventPos_) * lag(ventTau);
        const double pa = p_["ambient_psia"];
        const double pAbs = pressure_ + pa;
        const double supplyAbs = p_["supply_psig"] + pa;
        const double in =
            p_["comp_k"] * compPos_ * std::sqrt(std::max(supplyAbs - pAbs, 0.0) * supplyAbs);
        const double outFlow = std::sqrt(std::max(pAbs - pa, 0.0) * pAbs);
        const double out = (p_["vent_k"] * ventPos_ + p_["leak_k"]) * outFlow;
        pressure_ += (in - out) / p_["volume_l"] * dt;
        pressure_ = std::clamp(pressure_, 0.0, p_["supply_psig"]);
    }

    std::map<std::string, double> p_;
    double pressure_ = 0, compCmd_ = 0, ventCmd_ = 0, compPos_ = 0, ventPos_ = 0, time_ = 0;
    std::uint64_t noise_ = 1;
    std::chrono::steady_clock::time_point last_;
};
#endif

struct State {
    std::mutex mutex;
    std::map<std::uintptr_t, Task> tasks;
    std::uintptr_t nextTask = 1;
    // Inputs set by a test and outputs written by the driver are kept apart, so that a line
    // number used on both sides of a device cannot read back its own output.
    std::map<std::string, int> inputLines;
    std::map<std::string, int> outputLines;
    std::map<std::string, double> inputVolts;
    std::map<std::string, double> outputVolts;
    fake::CallLog log;
    fake::Failures failures;
#ifdef QUORVEL_CHAMBER_MODEL
    Chamber chamber;
#endif
    State() {
        failures.setFromEnv(FAILURE_ENV);
        setLinesFromEnv();
    }
#ifdef CONTROL_ENV
    // A program started by a test takes further input lines and its failures from a file the
    // test replaces while the program runs (QUORVEL_MODEL_CONTROL): a line "Dev1/line3=1" sets an
    // input line, "failure=read-error:ai1" the failures (none without such a line). The file is
    // looked at every 100 ms at most, and read when its time or size changed.
    std::string controlFile = [] {
        const char* f = std::getenv(CONTROL_ENV);
        return std::string(f ? f : "");
    }();
    std::chrono::steady_clock::time_point controlLooked{};
    std::pair<std::int64_t, std::int64_t> controlSeen{-1, -1};
    void followControlFile() {
        if (controlFile.empty())
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - controlLooked < std::chrono::milliseconds(100))
            return;
        controlLooked = now;
        struct stat st {};
        if (::stat(controlFile.c_str(), &st) != 0)
            return;
        const std::pair<std::int64_t, std::int64_t> seen{
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_size)};
        if (seen == controlSeen)
            return;
        controlSeen = seen;
        std::ifstream in(controlFile);
        std::string line, failure;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos || eq == 0)
                continue;
            if (line.compare(0, eq, "failure") == 0)
                failure = line.substr(eq + 1);
            else
                inputLines[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        }
        failures.set(failure.c_str());
    }
#else
    void followControlFile() {}
#endif
    // Input lines a program started by a test finds set ("Dev1/line3=0,Dev2/line3=0").
    void setLinesFromEnv() {
        const char* env = std::getenv(LINES_ENV);
        std::string rest = env ? env : "";
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string item = rest.substr(0, comma);
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
            if (const auto eq = item.find('='); eq != std::string::npos && eq > 0)
                inputLines[item.substr(0, eq)] = std::atoi(item.c_str() + eq + 1);
        }
    }
};

State& state() {
    static State s;
    return s;
}

Task* findTask(State& s, TaskHandle h) {
    const auto it = s.tasks.find(reinterpret_cast<std::uintptr_t>(h));
    return it == s.tasks.end() ? nullptr : &it->second;
}

int32 createChan(TaskHandle h, const char* channel, Kind kind, double min, double max,
                 const char* call) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add(std::string(call) + " " + channel);
    Task* t = findTask(s, h);
    if (!t)
        return kErrInvalidTask;
    if (s.failures.has("device-missing", channel))
        return kErrDeviceMissing;
    t->channel = channel;
    t->kind = kind;
    t->min = min;
    t->max = max;
    return 0;
}

// The task's channel of the wanted kind, or an error status.
int32 usable(State& s, TaskHandle h, Kind kind, Task*& out) {
    s.followControlFile();
    out = findTask(s, h);
    if (!out || out->kind != kind)
        return kErrInvalidTask;
    if (s.failures.has("device-missing", out->channel))
        return kErrDeviceMissing;
    return 0;
}

int defaultLevel([[maybe_unused]] State& s) {
#ifdef QUORVEL_CHAMBER_MODEL
    return static_cast<int>(s.chamber.param("di_level"));
#else
    return 0;
#endif
}

} // namespace

extern "C" {

int32 DAQmxCreateTask(const char* taskName, TaskHandle* taskHandle) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.log.add(std::string("DAQmxCreateTask ") + (taskName ? taskName : ""));
    const std::uintptr_t id = s.nextTask++;
    s.tasks[id] = Task{};
    *taskHandle = reinterpret_cast<TaskHandle>(id);
    return 0;
}

int32 DAQmxCreateDOChan(TaskHandle task, const char* lines, const char*, int32) {
    return createChan(task, lines, kDO, 0, 1, "DAQmxCreateDOChan");
}

int32 DAQmxCreateDIChan(TaskHandle task, const char* lines, const char*, int32) {
    return createChan(task, lines, kDI, 0, 1, "DAQmxCreateDIChan");
}

int32 DAQmxCreateAOVoltageChan(TaskHandle task, const char* physicalChannel, const char*,
                               float64 minVal, float64 maxVal, int32 units, const char*) {
    if (units != Val_Volts)
        return -200431;
    return createChan(task, physicalChannel, kAO, minVal, maxVal, "DAQmxCreateAOVoltageChan");
}

int32 DAQmxCreateAIVoltageChan(TaskHandle task, const char* physicalChannel, const char*,
                               int32 terminalConfig, float64 minVal, float64 maxVal, int32 units,
                               const char*) {
    if (units != Val_Volts || terminalConfig != Val_Diff)
        return -200431;
    return createChan(task, physicalChannel, kAI, minVal, maxVal, "DAQmxCreateAIVoltageChan");
}

int32 DAQmxStartTask(TaskHandle task) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Task* t = findTask(s, task);
    s.log.add("DAQmxStartTask " + (t ? t->channel : std::string("?")));
    return t ? 0 : kErrInvalidTask;
}

int32 DAQmxStopTask(TaskHandle task) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Task* t = findTask(s, task);
    s.log.add("DAQmxStopTask " + (t ? t->channel : std::string("?")));
    return t ? 0 : kErrInvalidTask;
}

int32 DAQmxClearTask(TaskHandle task) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Task* t = findTask(s, task);
    s.log.add("DAQmxClearTask " + (t ? t->channel : std::string("?")));
    if (!t)
        return kErrInvalidTask;
    s.tasks.erase(reinterpret_cast<std::uintptr_t>(task));
    return 0;
}

int32 DAQmxWriteDigitalLines(TaskHandle task, int32 numSampsPerChan, bool32, float64, bool32,
                             const uInt8* writeArray, int32* written, bool32*) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Task* t = nullptr;
    int32 st = usable(s, task, kDO, t);
    const int level = writeArray ? writeArray[0] : -1;
    s.log.add("DAQmxWriteDigitalLines " + (t ? t->channel : std::string("?")) + " " +
              std::to_string(level));
    if (st != 0)
        return st;
    if (numSampsPerChan != 1 || !writeArray)
        return kErrWrite;
    if (s.failures.has("write-error", t->channel))
        return kErrWrite;
    s.outputLines[t->channel] = level;
    if (written)
        *written = 1;
    return s.failures.has("warning", t->channel) ? kWarning : 0;
}

int32 DAQmxReadDigitalLines(TaskHandle task, int32 numSampsPerChan, float64, bool32,
                            uInt8* readArray, uInt32 arraySizeInBytes, int32* read,
                            int32* bytesPerSamp, bool32*) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Task* t = nullptr;
    int32 st = usable(s, task, kDI, t);
    if (st == 0 && (numSampsPerChan != 1 || !readArray || arraySizeInBytes < 1))
        st = kErrRead;
    if (st == 0 && s.failures.has("read-error", t->channel))
        st = kErrRead;
    int level = 0;
    if (st == 0) {
        const auto it = s.inputLines.find(t->channel);
        level = it == s.inputLines.end() ? defaultLevel(s) : it->second;
        readArray[0] = static_cast<uInt8>(level);
        if (read)
            *read = 1;
        if (bytesPerSamp)
            *bytesPerSamp = 1;
        if (s.failures.has("warning", t->channel))
            st = kWarning;
    }
    s.log.add("DAQmxReadDigitalLines " + (t ? t->channel : std::string("?")) + " " +
              (st < 0 ? std::string("error") : std::to_string(level)));
    return st;
}

int32 DAQmxWriteAnalogScalarF64(TaskHandle task, bool32, float64, float64 value, bool32*) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Task* t = nullptr;
    int32 st = usable(s, task, kAO, t);
    s.log.add("DAQmxWriteAnalogScalarF64 " + (t ? t->channel : std::string("?")) + " " +
              fake::number(value));
    if (st != 0)
        return st;
    if (value < t->min - 1e-9 || value > t->max + 1e-9)
        return kErrValueOutOfRange;
    if (s.failures.has("write-error", t->channel))
        return kErrWrite;
#ifdef QUORVEL_CHAMBER_MODEL
    for (const bool comp : {true, false}) {
        if (s.chamber.isChannel(t->channel, "ao", comp ? "comp_ao" : "vent_ao")) {
            const bool stuck = s.failures.has("stuck-valve", comp ? "comp" : "vent") ||
                               s.failures.has("stuck-valve", t->channel);
            s.chamber.setValve(comp, value, stuck);
        }
    }
#endif
    if (!s.failures.has("stuck-valve", t->channel))
        s.outputVolts[t->channel] = value;
    return s.failures.has("warning", t->channel) ? kWarning : 0;
}

int32 DAQmxReadAnalogScalarF64(TaskHandle task, float64, float64* value, bool32*) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Task* t = nullptr;
    int32 st = usable(s, task, kAI, t);
    if (st == 0 && (!value || s.failures.has("read-error", t->channel)))
        st = kErrRead;
    double v = 0;
    if (st == 0) {
        const auto it = s.inputVolts.find(t->channel);
        v = it == s.inputVolts.end() ? 0.0 : it->second;
#ifdef QUORVEL_CHAMBER_MODEL
        Chamber& c = s.chamber;
        if (c.isChannel(t->channel, "ai", "pressure_ai")) {
            c.onPressureRead();
            v = c.pressureVolts();
        } else if (it == s.inputVolts.end() && c.isChannel(t->channel, "ai", "temp_ai")) {
            v = c.param("temp_v");
        } else if (it == s.inputVolts.end() && c.isChannel(t->channel, "ai", "oxygen_ai")) {
            v = c.param("oxygen_v");
        }
#endif
        if (s.failures.has("sensor-dropout", t->channel))
            v = 0.0;
        *value = v;
        if (s.failures.has("warning", t->channel))
            st = kWarning;
    }
    s.log.add("DAQmxReadAnalogScalarF64 " + (t ? t->channel : std::string("?")) + " " +
              (st < 0 ? std::string("error") : fake::number(v)));
    return st;
}

// ---- test controls

void fake_nidaqmx_reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.inputLines.clear();
    s.outputLines.clear();
    s.inputVolts.clear();
    s.outputVolts.clear();
    s.log.clear();
    s.log.setRecording(true);
    s.failures.setFromEnv(FAILURE_ENV);
    s.setLinesFromEnv();
#ifdef QUORVEL_CHAMBER_MODEL
    s.chamber.reset();
#endif
}

void fake_nidaqmx_set_failure(const char* failureText) {
    state().failures.set(failureText);
}

void fake_nidaqmx_set_recording(int on) {
    state().log.setRecording(on != 0);
}
int fake_nidaqmx_log_size() {
    return state().log.size();
}
int fake_nidaqmx_log_entry(int i, char* buf, int size) {
    return state().log.entry(i, buf, size);
}
long long fake_nidaqmx_log_time_ns(int i) {
    return state().log.timeNs(i);
}
void fake_nidaqmx_log_clear() {
    state().log.clear();
}

void fake_nidaqmx_set_line(const char* channel, int level) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.inputLines[channel] = level;
}

int fake_nidaqmx_get_line(const char* channel) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.outputLines.find(channel);
    return it == s.outputLines.end() ? -1 : it->second;
}

void fake_nidaqmx_set_ai(const char* channel, double volts) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.inputVolts[channel] = volts;
}

double fake_nidaqmx_get_ao(const char* channel) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.outputVolts.find(channel);
    return it == s.outputVolts.end() ? NAN : it->second;
}

int fake_nidaqmx_task_count() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.tasks.size());
}

#ifdef QUORVEL_CHAMBER_MODEL
void chamber_model_reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.chamber.reset();
}

// Parameters (see docs/ARCHITECTURE.md) and "pressure_psig".
void chamber_model_set(const char* key, double value) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.chamber.setState(key, value);
}

// Parameters, and "pressure_psig" (the chamber's, without the transducer's offset and noise),
// "comp_opening", "vent_opening" (0..1), "time_s".
double chamber_model_get(const char* key) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.chamber.get(key);
}

void chamber_model_advance_ms(long long ms) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.chamber.advance(static_cast<double>(ms) / 1000.0);
}
#endif

} // extern "C"

// The definitions above must match what the driver declares.
static_assert(std::is_same_v<decltype(&DAQmxCreateTask), CreateTaskFn>);
static_assert(std::is_same_v<decltype(&DAQmxCreateDOChan), CreateDOChanFn>);
static_assert(std::is_same_v<decltype(&DAQmxCreateDIChan), CreateDIChanFn>);
static_assert(std::is_same_v<decltype(&DAQmxCreateAOVoltageChan), CreateAOVoltageChanFn>);
static_assert(std::is_same_v<decltype(&DAQmxCreateAIVoltageChan), CreateAIVoltageChanFn>);
static_assert(std::is_same_v<decltype(&DAQmxStartTask), StartTaskFn>);
static_assert(std::is_same_v<decltype(&DAQmxWriteDigitalLines), WriteDigitalLinesFn>);
static_assert(std::is_same_v<decltype(&DAQmxReadDigitalLines), ReadDigitalLinesFn>);
static_assert(std::is_same_v<decltype(&DAQmxWriteAnalogScalarF64), WriteAnalogScalarF64Fn>);
static_assert(std::is_same_v<decltype(&DAQmxReadAnalogScalarF64), ReadAnalogScalarF64Fn>);
