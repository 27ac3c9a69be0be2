// quorvel-control: the treatment station in a process of its own, without any screen. It opens the
// site and its board, takes up a run a power loss or a crash interrupted, runs the station's
// ticks on its own deadlines and the I/O cycle on its thread, and serves the consoles (and the
// view-only clients) on a Unix socket: a console that crashes or hangs never stops a treatment.
#include "adapters/IoSystemChamber.h"
#include "app/HeadlessStation.h"
#include "app/RunSettings.h"
#include "app/SiteStartup.h"
#include "app/StationLoop.h"
#include "app/TreatmentStation.h"
#include "central/CentralPusher.h"
#include "common/Clock.h"
#include "common/ServiceNotifier.h"
#include "common/SiteLock.h"
#include "control/SafetyMonitor.h"
#include "io/IO_System.h"
#include "io/Ostrel.h"
#include "io/OstrelHost.h"
#include "io/PosixSerialPort.h"
#include "people/AccessRights.h"
#include "remote/ControlServer.h"
#include "sim/SimulationScript.h"
#include "store/DataModules.h"
#include "tools/SiteOption.h"

#include <dlfcn.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quorvel;

std::atomic<bool> stopRequested{false};
void onStopSignal(int) {
    stopRequested = true;
}

struct Options {
    std::string site;
    std::string socket;
    std::optional<std::string> group;
    std::optional<std::string> viewGroup;
    // The remote patient monitor's serial device; empty: /dev/ttyS<COM port - 1>.
    std::string monitorDevice;
    bool restore = true;
    // Run time faster than real time, for tests and demonstrations on the simulated board.
    double speed = 1;
};

const char* kUsage =
    "usage: quorvel-control --site DIR [--socket PATH] [--group NAME] [--view-group NAME] "
    "[--monitor-device PATH] [--no-restore] [--speed FACTOR]\n";

std::optional<Options> parseArgs(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--site") {
            if (!value(o.site))
                return std::nullopt;
        } else if (a == "--socket") {
            if (!value(o.socket))
                return std::nullopt;
        } else if (a == "--group") {
            if (!value(v))
                return std::nullopt;
            o.group = v;
        } else if (a == "--view-group") {
            if (!value(v))
                return std::nullopt;
            o.viewGroup = v;
        } else if (a == "--monitor-device") {
            if (!value(o.monitorDevice))
                return std::nullopt;
        } else if (a == "--speed") {
            if (!value(v))
                return std::nullopt;
            const double f = std::atof(v.c_str());
            if (!(f >= 1 && f <= 100)) {
                error = "--speed must be a factor from 1 to 100";
                return std::nullopt;
            }
            o.speed = f;
        } else if (a == "--no-restore") {
            o.restore = false;
        } else {
            error = "unknown argument \"" + a + "\"";
            return std::nullopt;
        }
    }
    if (!tools::ResolveSiteOption(o.site, error))
        return std::nullopt;
    if (o.socket.empty()) {
        const char* runtime = std::getenv("RUNTIME_DIRECTORY"); // systemd's RuntimeDirectory=
        o.socket = std::string(runtime ? runtime : "/run/quorvel") + "/control.socket";
    }
    return o;
}

// The restore's questions at start-up. A failed restore holds the outputs as they are (both
// valves closed) until a console confirms that the chamber has been depressurised by hand.
class ControlRestoreDialogs final : public control::RestoreDialogs {
public:
    std::function<bool()> waitForConfirmation;
    void RestoreRunFailed(const std::string& text1, const std::string& text2,
                          const std::string&) override {
        std::cerr << "quorvel-control: " << text1 << ' ' << text2 << '\n';
    }
    bool ConfirmDepressurised(const std::string& question) override {
        std::cerr << "quorvel-control: waiting for a console: " << question << '\n';
        return waitForConfirmation && waitForConfirmation();
    }
    void PowerReturn(bool, const std::string& title, const std::string& text1,
                     const std::string& text2) override {
        std::cerr << "quorvel-control: " << title << ": " << text1 << ' ' << text2 << '\n';
    }
};

std::optional<gid_t> groupId(const std::string& name) {
    std::vector<char> buffer(4096);
    group g{};
    group* found = nullptr;
    if (getgrnam_r(name.c_str(), &g, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

// The remote patient monitor's link: open from Run (or a restored run) until Main Menu or the
// run's completion, its records in the run's monitor file, the port read from the control's
// loop.
class RemoteMonitorLink final : public io::OstrelHost {
public:
    RemoteMonitorLink(io::T_IOSystem& io, control::RunEngine& engine, const std::string& device,
                      Clock& clock)
        : io_(io), engine_(engine), device_(device), port_(device), link_(port_, *this, clock) {}
    double ChamberPressurePsi() override { return io_.ChamberPressure(); }
    PressureScale DisplayUnit() override { return engine_.settings().PressureScale; }
    std::int64_t ElapsedSeconds() override { return engine_.state().ElapsedMs / 1000; }
    void RecordReceived(const DateTime&) override {}

    void open() {
        if (open_)
            return;
        link_.AttachRunFile(engine_.files().appendFile(control::RunFile::Monitor));
        link_.OpenLink();
        open_ = true;
        if (!port_.isOpen()) {
            // The treatment goes on without the remote monitor; the journal and the run's state
            // log say so.
            const std::string line = "Remote monitor port " + device_ + " could not be opened";
            engine_.stateLog().LogState(line);
            std::cerr << "quorvel-control: " << line << '\n';
        }
    }
    void close() {
        if (!open_)
            return;
        link_.CloseLink();
        link_.AttachRunFile(nullptr);
        open_ = false;
    }
    // What the monitor sent since the last look.
    void poll() {
        if (!open_ || !port_.isOpen())
            return;
        const std::string bytes = port_.read(0);
        if (!bytes.empty())
            link_.Receive(bytes);
    }
    bool isOpen() const { return open_; }

private:
    io::T_IOSystem& io_;
    control::RunEngine& engine_;
    std::string device_;
    io::PosixSerialPort port_;
    io::T_Ostrel link_;
    bool open_ = false;
};

// The board is the chamber model (tests and demonstrations), its time running `speed` times real
// time: a vendor's library has no chamber_model_get.
bool boardIsTheModelAt(double speed) {
    const char* library = std::getenv("QUORVEL_NIDAQMX_LIB");
    if (!library || !*library)
        return false;
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    using Get = double (*)(const char*);
    const auto get = reinterpret_cast<Get>(::dlsym(handle, "chamber_model_get"));
    const bool model = get && get("speed") == speed;
    ::dlclose(handle);
    return model;
}

// The control's loop: the station's ticks at their deadlines, the clients between them.
void serve(app::StationLoop& loop, remote::ControlServer& server, app::TreatmentStation& station,
           io::T_IOSystem& io, RemoteMonitorLink* monitor, ServiceNotifier& notifier,
           Clock& realClock, double speed, const bool& lentForService) {
    // The watchdog is fed from this loop: a control that stops ticking is restarted.
    const std::int64_t pingEveryMs =
        notifier.watchdogEnabled()
            ? std::max<std::int64_t>(100, notifier.watchdogInterval().count() / 4000)
            : 0;
    std::int64_t nextPingMs = 0;
    std::int64_t lastMissed = 0;
    // The I/O cycle's deadlines it overran, looked at five times a second.
    std::uint64_t lastMissedCycles = 0;
    std::int64_t nextCycleCheckMs = 0;
    while (!stopRequested && !lentForService) {
        const std::int64_t wait = loop.runDue();
        if (loop.stats().missedProfileTicks != lastMissed) {
            lastMissed = loop.stats().missedProfileTicks;
            std::cerr << "quorvel-control: " << lastMissed << " run tick(s) missed so far\n";
        }
        if (realClock.steadyMs() >= nextCycleCheckMs) {
            nextCycleCheckMs = realClock.steadyMs() + 200;
            const std::uint64_t missed = io.MissedRefreshDeadlines();
            if (missed != lastMissedCycles) {
                lastMissedCycles = missed;
                std::cerr << "quorvel-control: " << missed << " I/O cycle(s) missed so far\n";
            }
        }
        if (pingEveryMs > 0 && realClock.steadyMs() >= nextPingMs) {
            notifier.watchdogPing();
            nextPingMs = realClock.steadyMs() + pingEveryMs;
        }
        // A console lost before the run began is an alarm once the run runs.
        if (!server.consoleAttached() && station.engine().isRunning())
            station.monitor().setConsoleLost(true);
        // The monitor's records belong to the treatment: the link closes when the run completes.
        if (monitor) {
            monitor->poll();
            if (monitor->isOpen() && station.engine().state().RunComplete)
                monitor->close();
        }
        // The loop's wait is run time; the socket waits in real time (the monitor's port is
        // looked at every 50 ms while its link is open).
        const auto realWait = static_cast<std::int64_t>(static_cast<double>(wait) / speed);
        const std::int64_t longest = monitor && monitor->isOpen() ? 50 : 1000;
        server.poll(static_cast<int>(std::clamp<std::int64_t>(realWait, 0, longest)));
    }
}

// run()'s answer when a console's service procedures took the board: the site lock is given up,
// and the control starts again once the console has given it back.
constexpr int kLentForService = -1;
constexpr const char* kLockHolder = "the control (quorvel-control)";

int run(const Options& options, ServiceNotifier& notifier) {
    SystemClock realClock;
    app::ScaledClock scaled(realClock, options.speed);
    Clock& clock = options.speed == 1 ? static_cast<Clock&>(realClock) : scaled;
    store::TDataModules dm(options.site);
    const SiteStartupResult site = OpenSite(options.site, dm, clock);
    if (!site.ok()) {
        std::cerr << "quorvel-control: the site " << options.site
                  << " does not open: " << site.message << '\n';
        return 66;
    }
    io::IOSystemConfig ioConfig = app::IoSystemConfigFrom(site.settings);
    // Faster than real time, the I/O cycle keeps its period in run time.
    if (options.speed != 1)
        ioConfig.refreshIntervalMs = std::max(
            10, static_cast<int>(static_cast<double>(ioConfig.refreshIntervalMs) / options.speed));
    io::IOSystemCreation created = io::T_IOSystem::Create(ioConfig, dm.db(), clock);
    if (!created.io) {
        std::cerr << "quorvel-control: the board does not start: " << created.error << '\n';
        return 69;
    }
    io::T_IOSystem& io = *created.io;
    if (options.speed != 1 && io.HasRealBoard() && !boardIsTheModelAt(options.speed)) {
        std::cerr << "quorvel-control: --speed is for the simulated board and the chamber model "
                     "(QUORVEL_MODEL_SPEED) only\n";
        return 64;
    }
    control::IoSystemChamber chamber(io);

    remote::ServerOptions serverOptions;
    serverOptions.socketPath = options.socket;
    serverOptions.stationSerial = site.settings.sn;
    if (options.group) {
        serverOptions.group = groupId(*options.group);
        if (!serverOptions.group) {
            std::cerr << "quorvel-control: no group " << *options.group << '\n';
            return 64;
        }
    }
    if (options.viewGroup) {
        serverOptions.viewGroup = groupId(*options.viewGroup);
        if (!serverOptions.viewGroup) {
            std::cerr << "quorvel-control: no group " << *options.viewGroup << '\n';
            return 64;
        }
    }
    // The clients' heartbeats and silences are real time, whatever the run's speed.
    remote::ControlServer server(serverOptions, realClock);
    std::string error;
    if (!server.listen(error)) {
        std::cerr << "quorvel-control: " << error << '\n';
        return 71;
    }

    // The station's messages go to the journal when no console shows them.
    app::HeadlessStation headless(
        options.site, dm, site.settings, app::TreatmentStation::Board{io, chamber}, clock,
        [](const std::string& title, const std::string& text) {
            std::cerr << "quorvel-control: " << title << ": " << text << '\n';
        },
        [] { stopRequested = true; }, static_cast<int>(people::kNoUserId));
    app::TreatmentStation& station = headless.station();
    station.watchView([&server](const app::ViewEvent& e) { server.broadcast(e); });

    // Commands: a console's, in its user's name; the control checks them itself.
    bool depressurisedConfirmed = false;
    bool lentForService = false;
    std::unique_ptr<RemoteMonitorLink> monitor;
    if (station.settings().engine.RemoteMonitorConfigured) {
        const int com = site.settings.comPort;
        const std::string device = !options.monitorDevice.empty()
                                       ? options.monitorDevice
                                       : "/dev/ttyS" + std::to_string(com > 0 ? com - 1 : 0);
        monitor = std::make_unique<RemoteMonitorLink>(io, station.engine(), device, clock);
    }
    const auto execute = [&](const app::StationRequest& r) {
        app::CommandResult result = station.execute(r);
        if (!result.accepted())
            return result;
        if (std::holds_alternative<app::command::BeginService>(r.command))
            lentForService = true;
        else if (monitor && std::holds_alternative<app::command::Run>(r.command))
            monitor->open();
        else if (monitor && std::holds_alternative<app::command::MainMenu>(r.command))
            monitor->close();
        return result;
    };
    server.setRequestHandler(execute);
    server.setConsoleHandler([&](bool attached, std::int64_t) {
        const bool running = station.engine().isRunning();
        station.monitor().setConsoleLost(!attached && running);
        std::cerr << "quorvel-control: "
                  << (attached ? "a console is attached again" : "no console answers")
                  << (running ? " during a run" : "") << '\n';
        station.engine().stateLog().LogState(attached ? "Console back" : "Console lost");
    });

    ControlRestoreDialogs dialogs;
    dialogs.waitForConfirmation = [&] {
        // The socket is served meanwhile: a console's confirmation ends the wait.
        server.setRequestHandler([&](const app::StationRequest& r) {
            if (std::holds_alternative<app::command::ConfirmDepressurised>(r.command)) {
                depressurisedConfirmed = true;
                return app::CommandResult::Accepted();
            }
            return app::CommandResult::Refused(app::Refusal::NotNow);
        });
        while (!depressurisedConfirmed && !stopRequested)
            server.poll(200);
        server.setRequestHandler(execute);
        return depressurisedConfirmed;
    };
    const bool restored = station.startUp(options.restore, dialogs);
    std::cerr << "quorvel-control: "
              << (restored ? "an interrupted run was restored" : "ready, no run to restore")
              << '\n';
    server.setView(station.view());
    if (monitor && restored)
        monitor->open();
    io.StartRefresh();
    station.tickets().start();

    // The central records go out from a thread of their own with its own connections: the
    // loop below never waits for the network.
    std::unique_ptr<central::CentralPusher> pusher;
    try {
        if (auto link = central::LoadCentralLink(options.site)) {
            pusher = std::make_unique<central::CentralPusher>(dm.db().path(),
                                                              site.secrets.databaseKey, *link);
            pusher->start();
            std::cerr << "quorvel-control: central records go to the hospital's database as "
                      << link->chamber << '\n';
        }
    } catch (const std::exception& e) {
        std::cerr << "quorvel-control: central records: " << e.what() << '\n';
    }

    notifier.notify("READY=1");
    app::StationLoop loop(station, clock);
    try {
        serve(loop, server, station, io, monitor.get(), notifier, realClock, options.speed,
              lentForService);
    } catch (...) {
        // The outputs first, then the error for the journal; the service restarts the control,
        // whose restore takes the run up again.
        io.MakeOutputsSafe();
        throw;
    }
    if (lentForService && !stopRequested) {
        // Between runs: the outputs safe, the I/O cycle and the printer stopped; the board is
        // closed as this function's objects go, before the lock is given up.
        std::cerr << "quorvel-control: the board is lent to a console's service procedures\n";
        station.engine().stateLog().LogState("Service procedures at a console");
        io.StopRefresh();
        io.MakeOutputsSafe();
        station.tickets().stop();
        return kLentForService;
    }
    notifier.notify("STOPPING=1");
    // The I/O cycle's timing over the last cycles, for the journal (and the load benchmarks).
    io::TimingStats timing = io.RefreshTiming();
    if (!timing.recentLatenessUs.empty()) {
        std::vector<std::int64_t>& l = timing.recentLatenessUs;
        std::sort(l.begin(), l.end());
        const auto at = [&](double q) {
            return l[std::min(l.size() - 1,
                              static_cast<std::size_t>(q * static_cast<double>(l.size())))];
        };
        std::cerr << "quorvel-control: I/O cycle: " << timing.cycles << " cycles, "
                  << timing.missedDeadlines << " missed, lateness median " << at(0.5) << " us, p99 "
                  << at(0.99) << " us, max " << timing.maxLatenessUs << " us\n";
    }
    station.finalCleanup(false);
    if (monitor)
        monitor->close();
    return 0;
}

// While a console's service procedures hold the site: the watchdog fed, the locks looked at. The
// console holds the service lock from its request until it has given the site back (or it
// ended); the control then takes the site again. True with the site's lock held.
bool takeBackFromService(const Options& options, SiteLock& lock, ServiceNotifier& notifier) {
    while (!stopRequested) {
        if (notifier.watchdogEnabled())
            notifier.watchdogPing();
        SiteLock service;
        if (service.acquire(options.site, kLockHolder, kServiceLockFileName)) {
            if (lock.acquire(options.site, kLockHolder)) {
                std::cerr << "quorvel-control: the console's service procedures have ended\n";
                return true;
            }
            if (!lock.heldByOther())
                std::cerr << "quorvel-control: " << lock.problem() << '\n';
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const std::optional<Options> options = parseArgs(argc, argv, error);
    if (!options) {
        std::cerr << "quorvel-control: " << error << '\n' << kUsage;
        return 64;
    }
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        ServiceNotifier notifier = ServiceNotifier::FromEnvironment();
        SiteLock lock;
        if (!lock.acquire(options->site, kLockHolder)) {
            std::cerr << "quorvel-control: " << lock.problem() << '\n';
            return 75;
        }
        for (;;) {
            const int status = run(*options, notifier);
            if (status != kLentForService)
                return status;
            lock.release();
            if (!takeBackFromService(*options, lock, notifier))
                return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "quorvel-control: " << e.what() << '\n';
        return 70;
    }
}
