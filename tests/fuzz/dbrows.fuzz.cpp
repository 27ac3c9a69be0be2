// Arbitrary rows in the tables the console loads its set-up from (profile segments, channel
// tables, Digital_IO, the flow table, the controller gains, the alarm limits, the run counter),
// as a hand edit or an older installation could leave them. Each input is written inside a
// savepoint of one database and rolled back afterwards. No loader may crash or meet undefined
// behaviour; channel tables that load must scale every reading to a number.
#include "common/Clock.h"
#include "control/FlowTable.h"
#include "control/Pid.h"
#include "io/ChannelTables.h"
#include "io/IO_System.h"
#include "people/RunSetup.h"
#include "profiles/ProfileSegmentList.h"
#include "profiles/ProfileStore.h"
#include "profiles/SegmentMath.h"
#include "store/DataModules.h"
#include "store/Schema.h"
#include "store/SqlDatabase.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quorvel;

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

struct Table {
    const char* name;
    int columns;
};
constexpr Table kTables[] = {
    {"Profile_Segments", 10},    {"AnalogInputChannels", 7},
    {"AnalogOutputChannels", 6}, {"Alarms", 3},
    {"PID_Configuration", 6},    {"Digital_IO", 12},
    {"Lookup_Table", 14},        {"Configuration", 8},
};

// Values that have broken loaders before: non-finite, beyond 32 and 64 bits, negative zero.
const double kOddReals[] = {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            1e30,
                            9.3e18,
                            2147483648.0,
                            4294967416.0,
                            -0.0};

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ >= end_; }
    std::uint8_t byte() { return empty() ? 0 : *p_++; }
    template <class T> T raw() {
        T v{};
        std::uint8_t b[sizeof(T)] = {};
        for (auto& x : b)
            x = byte();
        std::memcpy(&v, b, sizeof v);
        return v;
    }
    store::SqlValue value() {
        switch (byte() % 7) {
        case 0:
            return {};
        case 1:
            return static_cast<int>(static_cast<std::int8_t>(byte()));
        case 2:
            return raw<std::int64_t>();
        case 3:
            return raw<double>();
        case 4:
            return kOddReals[byte() % std::size(kOddReals)];
        case 5:
            return static_cast<double>(static_cast<std::int8_t>(byte())) / 4.0;
        default: {
            std::string s;
            for (int n = byte() % 24; n > 0 && !empty(); --n)
                s.push_back(static_cast<char>(byte()));
            return s;
        }
        }
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

struct Site {
    std::string folder;
    std::unique_ptr<store::TDataModules> dm;
    Site() {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string tmpl = std::string(base) + "/quorvel-fuzz-XXXXXX";
        check(::mkdtemp(tmpl.data()) != nullptr);
        folder = tmpl;
        {
            store::Database db;
            db.open(folder + "/" + store::kDatabaseFileName, "k",
                    store::Database::Mode::CreateIfMissing);
            store::CreateSchema(db);
        }
        dm = std::make_unique<store::TDataModules>(folder);
        dm->OpenDatabase("k");
        // Nothing here has to survive a crash of the harness: keep the journal in memory.
        (void)dm->db().scalar("PRAGMA journal_mode = MEMORY");
        dm->db().exec("PRAGMA synchronous = OFF");
    }
    ~Site() {
        dm.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void loadChannels(store::Database& db, bool oxygen) {
    io::ChannelTables t;
    try {
        t = io::LoadChannelTables(db, oxygen);
    } catch (const std::exception&) {
        return;
    }
    for (const auto& ch : t.analogInputs) {
        check(std::isfinite(ch.Min_EU) && std::isfinite(ch.Max_EU));
        check(std::isfinite(ch.Min_Voltage) && std::isfinite(ch.Max_Voltage));
    }
    // The simulated board's cycle on these tables: the pressure is a number or the cycle says
    // the channel failed.
    ManualClock clock;
    io::IOSystemConfig config;
    config.boardType = io::kDemoBoard;
    config.useOxygenAI = oxygen;
    try {
        io::T_IOSystem system(config, t, clock);
        for (double psi : {0.0, 7.35, 1e300}) {
            system.SetPressureSetpointPsi(psi);
            system.Refresh();
            check(std::isfinite(system.ChamberPressure()));
            check(std::isfinite(system.ChamberPressurePercent()));
        }
    } catch (const io::DriverError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Site site;
    store::Database& db = site.dm->db();
    db.exec("SAVEPOINT fuzz");
    Input in(data, size);
    for (int rows = 0; !in.empty() && rows < 64; ++rows) {
        const Table& t = kTables[in.byte() % std::size(kTables)];
        std::vector<store::SqlValue> values;
        std::string marks;
        for (int c = 0; c < t.columns; ++c) {
            values.push_back(in.value());
            marks += c ? ",?" : "?";
        }
        // The loaders below read profile 1.
        if (std::string(t.name) == "Profile_Segments" && (values[0].isNull() || rows % 2 == 0))
            values[0] = 1;
        db.exec(std::string("INSERT INTO ") + t.name + " VALUES (" + marks + ")", values);
    }

    loadChannels(db, false);
    loadChannels(db, true);
    try {
        control::FlowTable table;
        (void)control::LoadFlowTable(db, table);
    } catch (const std::exception&) {
    }
    try {
        control::TPid vent, comp;
        (void)control::LoadPidGains(db, vent, comp);
    } catch (const std::exception&) {
    }
    try {
        (void)profiles::LoadStoredSegments(db, 1);
        for (const quorvel::PressureScale unit : {quorvel::kPsi, quorvel::kAta}) {
            profiles::ProfileLists lists;
            profiles::ReadProfileFromDatabase(db, 1, profiles::MakeDisplayScale(unit, 0, 50), 90,
                                              lists);
        }
    } catch (const std::exception&) {
    }
    try {
        site.dm->FillAlarmCache();
    } catch (const std::exception&) {
    }
    try {
        const int n = people::GetRunNumber(db);
        check(n >= 1);
    } catch (const std::exception&) {
    }
    db.exec("ROLLBACK TO fuzz");
    db.exec("RELEASE fuzz");
    return 0;
}
