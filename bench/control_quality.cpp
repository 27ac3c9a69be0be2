// How closely the controllers make the chamber follow its profiles: every built-in profile run on
// the chamber model (transducer offset and noise included) on each of the model's three chambers,
// several times with different noise, the medians and the worst printed per profile.
//
//   bench_control_quality [--runs N] [--first-seed N] [--chamber default|small|large]... [--profile
//   NAME]...
//                         [--gains CP,CI,CD,VP,VI,VD] [--dead-band PERCENT] [--work DIR]
//
// Without --gains the new-site gains are used. The figures: the largest |setpoint - chamber| in
// holds and elsewhere (automatic control), the lag of the last venting below 3 psi (apart: the
// vent is wide open there, the chamber's capacity sets the pace), the largest error of the
// chamber's rate over a minute against the profile's on compression and decompression, the valve
// travel (sum of the output changes from tick to tick, percent) and the deviation alarms of the
// run. The exit code is 1 when a run breaks the bar for new sites: 0.3 psi in holds, 1.0 psi
// anywhere, no deviation alarm.
#include "app/NewSite.h"
#include "app/SiteStartup.h"
#include "common/Clock.h"
#include "profiles/BuiltinProfiles.h"
#include "sim/Simulator.h"
#include "store/DataModules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

constexpr double kHoldLimitPsi = 0.3;
constexpr double kAnywhereLimitPsi = 1.0;

struct Figures {
    double hold = 0, other = 0, surfacing = 0, rate = 0, comp = 0, vent = 0;
    int alarms = 0;
};

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int usage() {
    std::fprintf(stderr, "usage: bench_control_quality [--runs N] [--first-seed N] [--chamber "
                         "default|small|large]..."
                         " [--profile NAME]... [--gains CP,CI,CD,VP,VI,VD] [--dead-band PERCENT]"
                         " [--work DIR]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    int firstSeed = 1;
    std::vector<std::string> chambers, profileNames;
    std::vector<double> gains;
    double deadBand = -1;
    // Each run flushes its record files line by line: a memory-backed folder keeps this fast.
    std::string work =
        (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path()) /
        "quorvel-control-quality";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string v = argv[++i];
        if (a == "--runs") {
            runs = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--first-seed") {
            firstSeed = std::atoi(v.c_str());
        } else if (a == "--chamber") {
            chambers.push_back(v);
        } else if (a == "--profile") {
            profileNames.push_back(v);
        } else if (a == "--gains") {
            std::stringstream ss(v);
            std::string part;
            while (std::getline(ss, part, ','))
                gains.push_back(std::atof(part.c_str()));
            if (gains.size() != 6)
                return usage();
        } else if (a == "--dead-band") {
            deadBand = std::atof(v.c_str());
        } else if (a == "--work") {
            work = v;
        } else {
            return usage();
        }
    }
    if (chambers.empty())
        chambers = {"default", "small", "large"};
    if (profileNames.empty())
        for (const auto& p : profiles::BuiltinProfiles())
            profileNames.push_back(p.name);
#ifdef QUORVEL_CHAMBER_MODEL_LIB
    if (!std::getenv("QUORVEL_NIDAQMX_LIB"))
        ::setenv("QUORVEL_NIDAQMX_LIB", QUORVEL_CHAMBER_MODEL_LIB, 1);
#endif

    bool withinBar = true;
    for (const std::string& chamber : chambers) {
        const std::string site = work + "/" + chamber;
        std::filesystem::remove_all(site);
        try {
            CreateSite(site, NewSiteOptions{true});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_control_quality: %s\n", e.what());
            return 1;
        }
        SystemClock clock;
        if (!gains.empty() || deadBand >= 0) {
            store::TDataModules dm(site);
            if (!OpenSite(site, dm, clock).ok()) {
                std::fprintf(stderr, "bench_control_quality: the site %s does not open\n",
                             site.c_str());
                return 1;
            }
            if (!gains.empty())
                dm.db().exec("UPDATE PID_Configuration SET Comp_P = ?, Comp_I = ?, Comp_D = ?, "
                             "Vent_P = ?, Vent_I = ?, Vent_D = ?",
                             {gains[0], gains[1], gains[2], gains[3], gains[4], gains[5]});
            if (deadBand >= 0)
                dm.db().exec("UPDATE Configuration SET PIDDeadBand = ?", {deadBand});
        }
        ::setenv("QUORVEL_MODEL_CHAMBER", chamber.c_str(), 1);
        std::printf("\nchamber %s, medians of %d run%s (worst in brackets)\n", chamber.c_str(),
                    runs, runs == 1 ? "" : "s");
        std::printf("%-16s %-15s %-15s %-15s %-15s %-15s %-15s %s\n", "profile", "hold psi",
                    "elsewhere psi", "surfacing psi", "rate psi/min", "comp travel %",
                    "vent travel %", "dev. alarms");
        for (const std::string& profile : profileNames) {
            std::vector<double> hold, other, surfacing, rate, comp, vent;
            Figures worst;
            bool failed = false;
            for (int r = 0; r < runs; ++r) {
                app::SimOptions o;
                o.site = site;
                o.profile = profile;
                o.board = "model";
                o.sensorSeed = static_cast<std::uint64_t>(firstSeed + r);
                app::SimulationStats st;
                std::ostringstream out, err;
                const int code = app::RunSimulator(o, clock, out, err, &st);
                if (code != app::kSimCompleted) {
                    std::fprintf(stderr, "%s", err.str().c_str());
                    failed = true;
                }
                hold.push_back(st.maxHoldDeviationPsi);
                other.push_back(st.maxOtherDeviationPsi);
                surfacing.push_back(st.maxSurfacingLagPsi);
                rate.push_back(st.maxRampRateErrorPsiPerMin);
                comp.push_back(st.compValveTravel);
                vent.push_back(st.ventValveTravel);
                worst.hold = std::max(worst.hold, st.maxHoldDeviationPsi);
                worst.other = std::max(worst.other, st.maxOtherDeviationPsi);
                worst.surfacing = std::max(worst.surfacing, st.maxSurfacingLagPsi);
                worst.rate = std::max(worst.rate, st.maxRampRateErrorPsiPerMin);
                worst.comp = std::max(worst.comp, st.compValveTravel);
                worst.vent = std::max(worst.vent, st.ventValveTravel);
                worst.alarms += st.deviationAlarms;
            }
            char h[32], e[32], sf[32], rt[32], c[32], v[32];
            std::snprintf(sf, sizeof sf, "%.2f (%.2f)", median(surfacing), worst.surfacing);
            std::snprintf(h, sizeof h, "%.2f (%.2f)", median(hold), worst.hold);
            std::snprintf(e, sizeof e, "%.2f (%.2f)", median(other), worst.other);
            std::snprintf(rt, sizeof rt, "%.2f (%.2f)", median(rate), worst.rate);
            std::snprintf(c, sizeof c, "%.0f (%.0f)", median(comp), worst.comp);
            std::snprintf(v, sizeof v, "%.0f (%.0f)", median(vent), worst.vent);
            const bool ok = !failed && worst.hold <= kHoldLimitPsi &&
                            worst.other < kAnywhereLimitPsi && worst.alarms == 0;
            withinBar = withinBar && ok;
            std::printf("%-16s %-15s %-15s %-15s %-15s %-15s %-15s %d%s\n", profile.c_str(), h, e,
                        sf, rt, c, v, worst.alarms, ok ? "" : "  <- over the bar");
            std::fflush(stdout);
        }
    }
    return withinBar ? 0 : 1;
}
