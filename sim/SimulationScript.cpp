/*
 * Turns the simulator's command line into SimOptions and maps scripted operator actions to station
 * commands. ParseSimArgs checks every option, and every `--at` action, as it reads it, and stops
 * at the first error. It then applies rules that depend on several options together: a site is
 * required, a profile is required unless a single run is restored, and `--control` excludes the
 * options that drive the simulator's own board. ScaledClock converts real elapsed time into run
 * time multiplied by a factor. CommandFor turns a parsed action into a StationCommand, or nullopt
 * for board inputs and dialog answers.
 */
#include "sim/SimulationScript.h"

#include "control/RunText.h"
#include "sim/SimulationDialogs.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace quorvel::app {

namespace {

// Maps the word before '=' in an `--at` action to its SimAction. The table is built once, on the
// first call. A word not in the table is rejected as an unknown action.
const std::map<std::string, SimAction>& actionNames() {
    static const std::map<std::string, SimAction> names = {
        {"stop", SimAction::Stop},
        {"resume", SimAction::Resume},
        {"endrx", SimAction::EndRx},
        {"manual", SimAction::Manual},
        {"auto", SimAction::Auto},
        {"inc-pressure", SimAction::IncPressure},
        {"dec-pressure", SimAction::DecPressure},
        {"inc-time", SimAction::IncTime},
        {"dec-time", SimAction::DecTime},
        {"flow", SimAction::Flow},
        {"rate", SimAction::Rate},
        {"note", SimAction::Note},
        {"door-open", SimAction::DoorOpen},
        {"door-close", SimAction::DoorClose},
        {"patient-request", SimAction::PatientRequest},
        {"dc-fail", SimAction::DcFail},
        {"dc-ok", SimAction::DcOk},
        {"endrx-button", SimAction::EndRxButton},
        {"io-fail", SimAction::IoFail},
        {"o2", SimAction::Oxygen},
        {"temp", SimAction::Temperature},
        {"pressure", SimAction::Pressure},
        {"ack", SimAction::Ack},
        {"end-acquisition", SimAction::EndAcquisition},
    };
    return names;
}

// Accepts plain decimal digits only, so an empty string, a sign or a space all fail. The
// 12-character cap keeps the value at most 999,999,999,999, so the accumulation cannot overflow
// int64. `out` is written only on success. For example, "0042" gives 42 and "-1" fails, which is
// why `--user` matches "-1" literally.
bool parseInt(const std::string& s, std::int64_t& out) {
    if (s.empty() || s.size() > 12)
        return false;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

} // namespace

// The dialog list is built from DialogNames(), so it always matches the names DialogByName accepts
// for `ack=`.
std::string SimUsage() {
    return "usage: quorvel-sim --site DIR --profile NAME [--board site|demo|model]\n"
           "                   [--speed max|FACTOR] [--user ID] [--patient IDENTIFIER]\n"
           "                   [--system-type 0|1|2] [--auto-ack SECONDS | --no-auto-ack]\n"
           "                   [--at SECONDS ACTION[=VALUE]]... [--printer QUEUE]\n"
           "                   [--crash-at SECONDS] [--restore [--outage SECONDS]\n"
           "                   [--auto-after SECONDS|never]] [--runs N]\n"
           "                   [--sensor-offset PSI] [--sensor-noise PSI] [--sensor-seed N]\n"
           "       quorvel-sim --control SOCKET --site DIR --profile NAME --patient IDENTIFIER\n"
           "                   [--user ID] [--auto-ack SECONDS | --no-auto-ack]\n"
           "                   [--at SECONDS ACTION[=VALUE]]... [--runs N]\n"
           "actions: stop resume endrx manual auto inc-pressure dec-pressure inc-time dec-time\n"
           "         flow=N rate=R note=TEXT\n"
           "         door-open door-close patient-request dc-fail dc-ok endrx-button io-fail\n"
           "         o2=PERCENT temp=DEGF pressure=PSI|follow ack=DIALOG end-acquisition\n"
           "dialogs: " +
           DialogNames() +
           "\n"
           "Ticket lines go to standard output; dialogs, answers and messages to standard error.\n"
           "--printer sends the ticket to a CUPS queue (never on the simulated board);\n"
           "--crash-at ends the process at that run second as a power loss would; --restore\n"
           "takes the interrupted run up again (the clock goes on where its records stop plus\n"
           "the outage, default 60 s) in manual mode, back to automatic after --auto-after\n"
           "(default 10 s); scripted times are run times.\n"
           "--runs runs N treatments one after another in one session (each opened, run and\n"
           "saved; the script applies to each); the exit code is 0 only when all completed.\n"
           "The simulated board and the chamber model read the chamber pressure with an offset\n"
           "(default 0.05 psi) and noise (default +-0.02 psi, seeded, default seed 1).\n"
           "--control sends the same commands to the station a quorvel-control process runs on\n"
           "the site (its board, speed and restore are the control's); the input actions toggle\n"
           "the simulated board's lamps, and o2, temp, pressure and io-fail are not available.\n";
}

// Reads the arguments once, left to right. An option that takes a value consumes the next
// argument, so that value is never read as an option itself. Repeating an option overwrites its
// earlier value, except `--at`, which appends another action.
std::optional<SimOptions> ParseSimArgs(const std::vector<std::string>& args, std::string& error) {
    SimOptions o;
    // Options that belong to the simulator's own board and clock (not with --control).
    std::vector<std::string> ownBoardOnly;
    // Returns a pointer to the next argument and moves `i` onto it, or sets the error and returns
    // nullptr when the option is the last argument.
    auto need = [&](size_t& i, const std::string& name) -> const std::string* {
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return nullptr;
        }
        return &args[++i];
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const std::string* v = nullptr;
        // The flag is recorded before the option is parsed, so `--restore`, which takes no value,
        // is caught as well.
        for (const char* own : {"--board", "--speed", "--printer", "--crash-at", "--restore",
                                "--outage", "--auto-after", "--system-type", "--sensor-offset",
                                "--sensor-noise", "--sensor-seed"})
            if (a == own)
                ownBoardOnly.push_back(a);
        if (a == "--site") {
            if (!(v = need(i, a)))
                return std::nullopt;
            o.site = *v;
        } else if (a == "--control") {
            if (!(v = need(i, a)))
                return std::nullopt;
            if (v->empty()) {
                error = "--control needs the control's socket";
                return std::nullopt;
            }
            o.control = *v;
        } else if (a == "--profile") {
            if (!(v = need(i, a)))
                return std::nullopt;
            o.profile = *v;
        } else if (a == "--board") {
            if (!(v = need(i, a)))
                return std::nullopt;
            if (*v != "site" && *v != "demo" && *v != "model") {
                error = "--board must be site, demo or model";
                return std::nullopt;
            }
            o.board = *v;
        } else if (a == "--speed") {
            if (!(v = need(i, a)))
                return std::nullopt;
            // "max" stores 0, which the header defines as a manual clock running as fast as
            // possible. `!(*f > 0)` also rejects NaN, and factors above 1e6 are refused.
            if (*v == "max") {
                o.speed = 0;
            } else {
                const auto f = control::ParseDecimal(*v);
                if (!f || !(*f > 0) || *f > 1e6) {
                    error = "--speed must be max or a factor above 0";
                    return std::nullopt;
                }
                o.speed = *f;
            }
        } else if (a == "--user") {
            if (!(v = need(i, a)))
                return std::nullopt;
            std::int64_t id = 0;
            // -1 is the default and means no user; parseInt cannot read a sign, so it is matched
            // as text. Other IDs must be below 2,000,000,000 so they fit in an int.
            if (*v == "-1") {
                o.user = -1;
            } else if (parseInt(*v, id) && id < 2000000000) {
                o.user = static_cast<int>(id);
            } else {
                error = "--user must be a user ID";
                return std::nullopt;
            }
        } else if (a == "--patient") {
            if (!(v = need(i, a)))
                return std::nullopt;
            o.patient = *v;
        } else if (a == "--printer") {
            if (!(v = need(i, a)))
                return std::nullopt;
            o.printer = *v;
        } else if (a == "--crash-at" || a == "--outage" || a == "--auto-after") {
            if (!(v = need(i, a)))
                return std::nullopt;
            std::int64_t n = 0;
            // Only `--auto-after` accepts "never", stored as -1; "--crash-at never" goes to
            // parseInt and fails.
            if (a == "--auto-after" && *v == "never") {
                n = -1;
            } else if (!parseInt(*v, n)) {
                error = a + " needs a number of seconds";
                return std::nullopt;
            }
            (a == "--crash-at" ? o.crashAtSeconds
             : a == "--outage" ? o.outageSeconds
                               : o.autoAfterSeconds) = n;
        } else if (a == "--runs" || a == "--sensor-seed") {
            if (!(v = need(i, a)))
                return std::nullopt;
            std::int64_t n = 0;
            // `--runs` must be 1 to 1000; `--sensor-seed` takes any run of up to 12 digits.
            if (!parseInt(*v, n) || (a == "--runs" && (n < 1 || n > 1000))) {
                error = a == "--runs" ? "--runs must be 1 to 1000" : "--sensor-seed needs a number";
                return std::nullopt;
            }
            if (a == "--runs")
                o.runs = static_cast<int>(n);
            else
                o.sensorSeed = static_cast<std::uint64_t>(n);
        } else if (a == "--sensor-offset" || a == "--sensor-noise") {
            if (!(v = need(i, a)))
                return std::nullopt;
            const auto f = control::ParseDecimal(*v);
            // The negated comparisons also reject NaN. The offset may be -5 to 5, but the noise
            // only 0 to 5: "--sensor-noise -0.1" fails with "between 0 and 5".
            if (!f || !(*f >= -5) || !(*f <= 5) || (a == "--sensor-noise" && *f < 0)) {
                error =
                    a + " must be psi between " + (a == "--sensor-noise" ? "0" : "-5") + " and 5";
                return std::nullopt;
            }
            (a == "--sensor-offset" ? o.sensorOffsetPsi : o.sensorNoisePsi) = *f;
        } else if (a == "--restore") {
            o.restore = true;
        } else if (a == "--system-type") {
            if (!(v = need(i, a)))
                return std::nullopt;
            if (*v != "0" && *v != "1" && *v != "2") {
                error = "--system-type must be 0, 1 or 2";
                return std::nullopt;
            }
            // The value is known to be "0", "1" or "2", so subtracting '0' gives 0 to 2.
            o.systemType = static_cast<ChamberModel>((*v)[0] - '0');
        } else if (a == "--auto-ack") {
            if (!(v = need(i, a)))
                return std::nullopt;
            std::int64_t n = 0;
            // Only digits are accepted, so the range is 0 to 3600; `--no-auto-ack` is the only way
            // to get -1.
            if (!parseInt(*v, n) || n > 3600) {
                error = "--auto-ack must be 0 to 3600 seconds";
                return std::nullopt;
            }
            o.autoAckSeconds = static_cast<int>(n);
        } else if (a == "--no-auto-ack") {
            o.autoAckSeconds = -1;
        } else if (a == "--at") {
            // `--at` takes two arguments: the seconds and the action.
            if (i + 2 >= args.size()) {
                error = "--at needs SECONDS and ACTION";
                return std::nullopt;
            }
            ScriptedAction act;
            if (!parseInt(args[i + 1], act.atSeconds)) {
                error = "--at: \"" + args[i + 1] + "\" is not a number of seconds";
                return std::nullopt;
            }
            act.spelled = args[i + 2];
            // When there is no '=', find returns npos and substr keeps the whole word as the name.
            // The value is everything after the first '=', so "note=a=b" gives the note "a=b".
            const auto eq = act.spelled.find('=');
            const std::string name = act.spelled.substr(0, eq);
            const auto it = actionNames().find(name);
            if (it == actionNames().end()) {
                error = "--at: unknown action \"" + name + "\"";
                return std::nullopt;
            }
            act.action = it->second;
            const bool wantsValue =
                act.action == SimAction::Flow || act.action == SimAction::Rate ||
                act.action == SimAction::Note || act.action == SimAction::Oxygen ||
                act.action == SimAction::Temperature || act.action == SimAction::Pressure ||
                act.action == SimAction::Ack;
            // A value is required for exactly these seven actions and refused for all others.
            // "flow" fails, and so does "stop=1". "note=" passes this check with an empty value
            // and is rejected further down.
            if (wantsValue != (eq != std::string::npos)) {
                error = "--at: action \"" + name +
                        (wantsValue ? "\" needs =VALUE" : "\" takes no value");
                return std::nullopt;
            }
            if (wantsValue)
                act.value = act.spelled.substr(eq + 1);
            std::int64_t n = 0;
            // The flow must be digits only and at most 400, so std::stoi in CommandFor receives
            // only such text.
            if (act.action == SimAction::Flow && (!parseInt(act.value, n) || n > 400)) {
                error = "--at: flow must be litres per minute up to 400";
                return std::nullopt;
            }
            // CommandFor dereferences ParseDecimal on this same value, which has been checked
            // here.
            if (act.action == SimAction::Rate) {
                const auto r = control::ParseDecimal(act.value);
                if (!r || !(*r > 0)) {
                    error = "--at: rate must be a number above 0";
                    return std::nullopt;
                }
            }
            // "follow" is the only text a pressure may take; every other value must be a number
            // from -100 to 1000.
            if (act.action == SimAction::Oxygen || act.action == SimAction::Temperature ||
                (act.action == SimAction::Pressure && act.value != "follow")) {
                const auto r = control::ParseDecimal(act.value);
                if (!r || !(*r >= -100) || !(*r <= 1000)) {
                    error = "--at: " + name + " must be a number";
                    return std::nullopt;
                }
            }
            if (act.action == SimAction::Ack && !DialogByName(act.value)) {
                error = "--at: unknown dialog \"" + act.value + "\" (" + DialogNames() + ")";
                return std::nullopt;
            }
            if (act.action == SimAction::Note && (act.value.empty() || act.value.size() > 255)) {
                error = "--at: a note needs 1 to 255 characters";
                return std::nullopt;
            }
            o.actions.push_back(act);
            // Moves past the seconds and the action; the loop's ++i then reaches the next option.
            i += 2;
        } else {
            error = "unknown argument \"" + a + "\"";
            return std::nullopt;
        }
    }
    // A profile may be left out only with `--restore` and a single run, because every later run
    // opens a new treatment from the profile.
    if (o.site.empty() || (o.profile.empty() && (!o.restore || o.runs > 1))) {
        error = "--site and --profile (or --restore for one run) are required";
        return std::nullopt;
    }
    // With `--control` the control process owns the board, the clock and the restore. So this
    // refuses those flags, requires a profile and a patient, and refuses actions that act on the
    // simulator's own board.
    if (!o.control.empty()) {
        if (!ownBoardOnly.empty()) {
            error = ownBoardOnly.front() + " belongs to the simulator's own board: with --control "
                                           "the control process owns the board, clock and restore";
            return std::nullopt;
        }
        if (o.profile.empty() || o.patient.empty()) {
            error = "--control needs --profile and --patient (the answers Open sends)";
            return std::nullopt;
        }
        for (const ScriptedAction& act : o.actions)
            if (act.action == SimAction::IoFail || act.action == SimAction::Oxygen ||
                act.action == SimAction::Temperature || act.action == SimAction::Pressure) {
                error = "--at: \"" + act.spelled +
                        "\" needs the simulator's own board (not with --control)";
                return std::nullopt;
            }
    }
    // The sort is stable, so actions at the same second keep their command-line order. For
    // example, `--at 10 a --at 5 b --at 10 c` runs b, a, c.
    std::stable_sort(
        o.actions.begin(), o.actions.end(),
        [](const ScriptedAction& a, const ScriptedAction& b) { return a.atSeconds < b.atSeconds; });
    return o;
}

// `realStart_` is the real time when the clock is made; a negative `startMs` makes run time begin
// at that real time.
ScaledClock::ScaledClock(Clock& real, double factor, std::int64_t startMs)
    : real_(real), factor_(factor), realStart_(real.nowMs()),
      start_(startMs >= 0 ? startMs : realStart_) {}

// Run time is start + round((real now − realStart) × factor). With factor 60 and 2000 ms of real
// time elapsed, the result is start + 120000.
std::int64_t ScaledClock::nowMs() const {
    return start_ + static_cast<std::int64_t>(
                        std::llround(static_cast<double>(real_.nowMs() - realStart_) * factor_));
}

// Divides the run time by the factor and truncates, with at least 1 ms of real sleep; zero or
// negative requests do nothing. With factor 60, 500 ms becomes 8 ms; with factor 1000, 500 ms
// becomes 0 and is raised to 1.
void ScaledClock::sleepMs(std::int64_t ms) {
    if (ms > 0)
        real_.sleepMs(std::max<std::int64_t>(1, static_cast<std::int64_t>(ms / factor_)));
}

// Door, button, fault, sensor and Ack actions fall to the default and return nullopt, and the
// caller handles them another way.
std::optional<StationCommand> CommandFor(const ScriptedAction& a) {
    using namespace command;
    switch (a.action) {
    case SimAction::Stop:
        return Hold{};
    case SimAction::Resume:
        return Resume{};
    case SimAction::EndRx:
        // The simulated operator answers the END Rx question with Yes.
        return EndRx{true};
    case SimAction::Manual:
        return Manual{true};
    case SimAction::Auto:
        return Automatic{};
    case SimAction::IncPressure:
        return IncreasePressure{};
    case SimAction::DecPressure:
        return DecreasePressure{};
    case SimAction::IncTime:
        return IncreaseTime{};
    case SimAction::DecTime:
        return DecreaseTime{};
    case SimAction::Flow:
        // ParseSimArgs has already checked this value as digits no greater than 400.
        return SetFlowRate{std::stoi(a.value)};
    case SimAction::Rate:
        return SetPressureRate{*control::ParseDecimal(a.value)};
    case SimAction::Note:
        return AddNote{"", a.value};
    case SimAction::EndAcquisition:
        return EndAcquisition{};
    default:
        return std::nullopt;
    }
}

} // namespace quorvel::app
