// quorvel-admin tune SITE [--board model|site] [--yes] [--hold PSI] [--band PSI]
//
// Tunes the two valve controllers on the chamber (see control/ControllerTuning.h): brings the
// chamber to the hold pressure, runs the relay test on each valve, shows the measured gains beside
// the present ones and writes them only when the technician confirms (or --yes), then runs the
// short demo profile with them and shows how closely the chamber followed it. For a service
// laptop: the site's own board, or the chamber model to try it out.
#include "app/RunSettings.h"
#include "app/SiteStartup.h"
#include "common/IniFile.h"
#include "common/SiteLock.h"
#include "common/SitePaths.h"
#include "control/ControllerTuning.h"
#include "control/RunInfoFile.h"
#include "sim/SimulationBoard.h"
#include "sim/Simulator.h"
#include "store/AuditTrail.h"
#include "store/DataModules.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

const char* phaseName(control::ControllerTuning::Phase p) {
    using P = control::ControllerTuning::Phase;
    switch (p) {
    case P::Pressurizing:
        return "reaching the test pressure";
    case P::CompressionTest:
        return "compression valve test";
    case P::VentTest:
        return "vent valve test";
    case P::Done:
        return "done";
    case P::Aborted:
        return "aborted";
    default:
        return "idle";
    }
}

void printGains(const control::PidGains& before, const control::PidGains& after) {
    std::printf("%-8s %12s %12s\n", "gain", "present", "measured");
    const struct {
        const char* name;
        double a, b;
    } rows[] = {{"Comp_P", before.compP, after.compP}, {"Comp_I", before.compI, after.compI},
                {"Comp_D", before.compD, after.compD}, {"Vent_P", before.ventP, after.ventP},
                {"Vent_I", before.ventI, after.ventI}, {"Vent_D", before.ventD, after.ventD}};
    for (const auto& r : rows)
        std::printf("%-8s %12.4g %12.4g\n", r.name, r.a, r.b);
}

int usage() {
    std::cerr << "usage: quorvel-admin tune SITE [--board model|site] [--yes] [--hold PSI] "
                 "[--band PSI]\n";
    return 2;
}

} // namespace

int Tune(const std::vector<std::string>& args) {
    if (args.empty())
        return usage();
    const std::string& site = args[0];
    std::string board = "site";
    bool yes = false;
    control::ControllerTuning::Settings settings;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--yes") {
            yes = true;
        } else if (i + 1 < args.size() && args[i] == "--board" &&
                   (args[i + 1] == "model" || args[i + 1] == "site")) {
            board = args[++i];
        } else if (i + 1 < args.size() && (args[i] == "--hold" || args[i] == "--band")) {
            char* end = nullptr;
            const double v = std::strtod(args[i + 1].c_str(), &end);
            if (end == args[i + 1].c_str() || *end || !(v > 0))
                return usage();
            (args[i] == "--hold" ? settings.holdPsi : settings.bandPsi) = v;
            ++i;
        } else {
            return usage();
        }
    }

    // Tuning drives the board and writes the gains: never beside a console on the same site.
    SiteLock lock;
    if (!lock.acquire(site, "quorvel-admin tune")) {
        std::cerr << "quorvel-admin: " << lock.problem() << "\n";
        return 1;
    }
    SystemClock systemClock;
    ManualClock manual(systemClock.nowMs());
    Clock& clock = board == "model" ? static_cast<Clock&>(manual) : systemClock;
    control::PidGains present;
    control::PidGains proposed;
    {
        store::TDataModules dm(site);
        const SiteStartupResult opened = OpenSite(site, dm, clock);
        if (!opened.ok()) {
            std::cerr << "quorvel-admin: the site " << site << " does not open: " << opened.message
                      << "\n";
            return 1;
        }
        // Nobody logs in here: the trail names the command instead.
        store::SetAuditActor(dm.db(), {"quorvel-admin tune", 0});
        // A run waiting to be taken up owns the chamber.
        if (control::ReadRunInfo(IniFile(SitePaths(site).configurationFile())).info.RunNo != 0) {
            std::cerr << "quorvel-admin: a treatment run is not finished on this site; start the "
                         "console and finish it first.\n";
            return 1;
        }
        if (!control::ReadPidGains(dm.db(), present)) {
            std::cerr << "quorvel-admin: the site has no PID_Configuration row\n";
            return 1;
        }
        const app::RunSettings run = app::LoadRunSettings(opened.settings, dm);
        std::string error;
        auto chamber = app::MakeSimulationBoard(board, site, opened.settings, dm, clock, error);
        if (!chamber) {
            std::cerr << "quorvel-admin: " << error << "\n";
            return 1;
        }
        const auto wait = [&](long long ms) {
            if (board == "model")
                manual.advanceMs(ms);
            else
                systemClock.sleepMs(ms);
            chamber->advance(ms);
        };
        control::ChamberTuningPlant plant(chamber->io(), wait, run.engine.DefaultVent,
                                          run.safety.UseDCOKInput);
        control::ControllerTuning tuning(plant);
        if (!tuning.start(settings, present)) {
            std::cerr << "quorvel-admin: " << tuning.error() << "\n";
            chamber->shutdown();
            return 1;
        }
        std::printf("Tuning at %.1f psi, band +-%.1f psi, at most %d s.\n", settings.holdPsi,
                    settings.bandPsi, settings.timeLimitSeconds);
        while (tuning.phase() == control::ControllerTuning::Phase::Pressurizing ||
               tuning.phase() == control::ControllerTuning::Phase::CompressionTest ||
               tuning.phase() == control::ControllerTuning::Phase::VentTest) {
            wait(1000);
            tuning.tick();
            if (tuning.elapsedSeconds() % 30 == 0)
                std::printf("%5d s  %-28s %6.2f psi  comp %5.1f %%  vent %5.1f %%\n",
                            tuning.elapsedSeconds(), phaseName(tuning.phase()), plant.pressurePsi(),
                            tuning.compOutput(), tuning.ventOutput());
            std::fflush(stdout);
        }
        plant.idleOutputs();
        chamber->shutdown();
        if (tuning.phase() != control::ControllerTuning::Phase::Done) {
            std::cerr << "quorvel-admin: the test stopped: " << tuning.error()
                      << " The present gains stay.\n";
            return 1;
        }
        std::printf("Compression valve: ultimate gain %.3g, period %.1f s\n",
                    tuning.compression().ultimateGain, tuning.compression().periodSeconds);
        std::printf("Vent valve: ultimate gain %.3g, period %.1f s\n", tuning.vent().ultimateGain,
                    tuning.vent().periodSeconds);
        printGains(present, tuning.proposed());
        if (!yes) {
            std::cout << "Write the measured gains to this site? [y/N] " << std::flush;
            std::string answer;
            std::getline(std::cin, answer);
            yes = answer == "y" || answer == "Y" || answer == "yes";
        }
        if (!yes) {
            std::printf("Nothing written; the present gains stay.\n");
            return 0;
        }
        tuning.confirm(dm.db());
        proposed = tuning.proposed();
        std::printf("The measured gains are written.\n");
    }

    // The verification: the short demo profile with the new gains.
    app::SimOptions o;
    o.site = site;
    o.profile = "Short Demo";
    o.board = board;
    o.speed = board == "model" ? 0 : 1;
    std::ostringstream ticket, messages;
    app::SimulationStats stats;
    const int code = app::RunSimulator(o, systemClock, ticket, messages, &stats);
    if (code != app::kSimCompleted) {
        std::cerr << messages.str() << "quorvel-admin: the verification run did not complete\n";
        return 1;
    }
    std::printf("Verification (Short Demo): largest deviation %.2f psi in holds, %.2f psi "
                "elsewhere, %d deviation alarm%s.\n",
                stats.maxHoldDeviationPsi, stats.maxOtherDeviationPsi, stats.deviationAlarms,
                stats.deviationAlarms == 1 ? "" : "s");
    return 0;
}
