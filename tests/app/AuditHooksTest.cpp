// Every change the console makes through its own code leaves its row in the trail, and a trail
// that cannot be written refuses configuration but never what a treatment needs.
#include "app/ChannelCalibration.h"
#include "app/ConfigurationModel.h"
#include "app/CycleNumber.h"
#include "app/NewSite.h"
#include "app/RunSettings.h"
#include "app/SessionStore.h"
#include "app/SiteAudit.h"
#include "app/SiteStartup.h"
#include "app/WoundCare.h"
#include "control/FlowTable.h"
#include "people/Patients.h"
#include "people/RunSetup.h"
#include "people/Users.h"
#include "profiles/ProfileSegmentList.h"
#include "profiles/ProfileStore.h"
#include "profiles/SegmentMath.h"
#include "store/Schema.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace quorvel;
using quorvel::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The fixed time on every test's clock, and the date new patients are created with.
const DateTime kNow{2026, 12, 13, 18, 30, 5, 0};

// Reports no run in progress and keeps engine settings in a plain field; temperature scale and
// alarm limits are dropped.
class NoRun : public app::RunningConfiguration {
public:
    control::EngineSettings engineSettings() const override { return engine; }
    void setEngineSettings(const control::EngineSettings& s) override { engine = s; }
    int temperatureScale() const override { return 0; }
    void setTemperatureScale(int) override {}
    void setAlarmLimits(const std::vector<store::AlarmLimit>&) override {}
    bool runInProgress() const override { return false; }
    control::EngineSettings engine;
};

class AuditHooksTest : public ::testing::Test {
public:
    // One site is created per suite and copied into each test's temp folder, so every test starts
    // from the same fresh site without building one.
    static void SetUpTestSuite() {
        templateDir_ = new TempDir;
        CreateSite(templateDir_->file("site"), NewSiteOptions{true});
    }
    static void TearDownTestSuite() {
        delete templateDir_;
        templateDir_ = nullptr;
    }
    void SetUp() override {
        fs::copy(templateDir_->file("site"), site(), fs::copy_options::recursive);
        const SiteStartupResult r = OpenSite(site(), dm, clock);
        ASSERT_TRUE(r.ok()) << r.message;
        secrets = r.secrets;
        startup = r.settings;
        // Every test below writes through this trail; without it there would be nothing to check.
        ASSERT_NE(store::AuditTrailOf(db()), nullptr);
    }
    std::string site() const { return dir.file("site"); }
    store::Database& db() { return dm.db(); }
    std::vector<store::AuditRow> rows() { return store::ReadAuditRows(db(), {}); }
    // Built on the site's secrets and the manual clock, so rows carry the fixed time.
    people::Users users() {
        return people::Users(
            db(), {secrets.serviceUser, secrets.databaseKey, secrets.demoUser, secrets.demoSite},
            true, &clock);
    }
    // Checks the chain of rows with the site's audit key and its marker file.
    store::AuditVerifyResult verify() {
        return store::VerifyAuditTrail(db(), *store::AuditKeyFromHex(secrets.auditKey),
                                       AuditMarkerPath(site()));
    }

    TempDir dir;
    ManualClock clock{kNow};
    store::TDataModules dm{dir.file("site")};
    Secrets secrets;
    StartupSettings startup;
    static TempDir* templateDir_;
};
TempDir* AuditHooksTest::templateDir_ = nullptr;

} // namespace

TEST_F(AuditHooksTest, EveryAuditedActionLeavesItsRow) {
    people::Users u = users();
    NoRun running;
    app::ConfigurationModel model(dm, site() + "/Configuration.ini", running);
    model.load(ConfigurationScreenValuesFrom(startup),
               app::ConfigurationAccessFor(people::AccessFlags::FromWord(0xFFFF), true));
    std::int64_t userId = 0;
    std::int64_t patient = 0;

    struct Step {
        const char* kind;
        const char* whatHas; // a part of the row's "what"
        std::function<void()> act;
    };
    // The steps run in this order and depend on it: the log-in comes before adding a user, userId
    // carries from the add to the edit and removal, the profile is saved before it is deleted and
    // the patient created before it is edited.
    const Step steps[] = {
        {"Failed log-in", "NOBODY", [&] { u.Login("NOBODY", "wrong-word"); }},
        {"Log-in", "",
         [&] { ASSERT_EQ(u.Login("DEMO", "DEMO").outcome, people::LoginOutcome::Accepted); }},
        {"User added", "ANNA",
         [&] {
             userId = u.AddUser({"ANNA", "Anna", "Berg", "pw", "pw", 1}).id;
             ASSERT_GT(userId, 0);
         }},
        {"User rights", "ANNA",
         [&] {
             // Rights go from 1 to 1 | 8 | 4; empty password fields leave the password as it was.
             ASSERT_EQ(u.EditUser(userId, {"ANNA", "Anna", "Berg", "", "", 1 | 8 | 4}).outcome,
                       people::UserEditOutcome::Saved);
         }},
        {"User removed", "ANNA", [&] { ASSERT_TRUE(u.RemoveUser(userId)); }},
        {"Controller gains", "Vent_P",
         [&] {
             app::PidGains g = model.pid();
             g.ventP += 100;
             ASSERT_TRUE(model.setPid(g));
             ASSERT_TRUE(model.apply().ok);
         }},
        {"Configuration file", "",
         [&] {
             ConfigurationScreenValues f = model.file();
             f.decompressionWarning += 60;
             ASSERT_TRUE(model.setFile(f).ok);
             ASSERT_TRUE(model.apply().ok);
         }},
        {"Configuration", "Time_Scale",
         [&] {
             model.chooseTimeScale(1);
             ASSERT_TRUE(model.apply().ok);
         }},
        {"Flow table", "Flow rate",
         [&] {
             control::FlowTable table;
             ASSERT_TRUE(control::LoadFlowTable(db(), table));
             // The table is changed behind the loaded copy, so saving it rewrites the flow rates
             // and leaves a row.
             db().exec("UPDATE Lookup_Table SET P_5 = P_5 + 1");
             control::SaveFlowTable(db(), table);
         }},
        {"Profile saved", "AUDIT",
         [&] {
             profiles::ProfileLists lists;
             profiles::OpenBlankProfile(lists, 0.0, 90);
             profiles::SaveProfileToDatabase(db(), "AUDIT", "", lists, kAta, -1,
                                             profiles::StampNow(clock, -1));
         }},
        {"Profile deleted", "AUDIT",
         [&] {
             const auto p = profiles::FindProfileByName(db(), "AUDIT");
             ASSERT_TRUE(p);
             profiles::DeleteProfile(db(), p->profileNo);
         }},
        {"Patient created", "Patient No",
         [&] { patient = people::CreatePatient(db(), "P-1", 77, kNow); }},
        {"Patient edited", "insurance",
         [&] { ASSERT_EQ(people::SaveInsurance(db(), patient, "SELF-PAY"), ""); }},
        {"Patient edited", "active", [&] { people::SetPatientActive(db(), patient, false); }},
        {"Cycle number", "set", [&] { ASSERT_TRUE(app::SetCycleNumber(db(), 41)); }},
        {"Backup", "Copy", [&] { ASSERT_TRUE(app::BackupSiteFiles(dm, dir.file("Copy"))); }},
        {"Wound-care file imported", "w.txt",
         [&] {
             dir.write("In/w.txt", "1001,Smith,John,Q,19600214,MR-7,RX-1,12,3\n");
             // Two ticks: the rejected file below shows its outcome on the second.
             app::WoundCareImport import(
                 dir.file("In"), [&] { return &db(); }, clock, [](const std::string&) {});
             import.tick();
             import.tick();
         }},
        {"Compact & repair", "",
         [&] { ASSERT_TRUE(app::CompactAndRepairDatabase(dm, secrets.databaseKey, clock).ok); }},
        {"Log-out", "", [&] { u.LogOut(); }},
    };
    // Each step must add rows, and one of the new ones must have its kind and contain whatHas; an
    // empty whatHas is found in any text, so there only the kind counts.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.kind);
        const size_t before = rows().size();
        s.act();
        const auto after = rows();
        ASSERT_GT(after.size(), before);
        bool found = false;
        for (size_t i = before; i < after.size(); ++i)
            found = found ||
                    (after[i].kind == s.kind && after[i].what.find(s.whatHas) != std::string::npos);
        EXPECT_TRUE(found) << "last row: " << after.back().kind << " / " << after.back().what;
    }
    const auto all = rows();
    // The log-in's row names who logged in; the failed one keeps the name tried, not the word.
    EXPECT_EQ(all[1].userName, "DEMO");
    EXPECT_EQ(all[1].station, startup.sn);
    for (const auto& r : all)
        EXPECT_EQ((r.what + r.from + r.to).find("wrong-word"), std::string::npos);
    const auto v = verify();
    EXPECT_TRUE(v.ok()) << v.problem;
}

TEST_F(AuditHooksTest, AnUnwritableTrailRefusesConfigurationButNotTreatment) {
    // The trigger aborts every insert into AuditTrail, as a full disk would.
    db().exec("CREATE TRIGGER refuse BEFORE INSERT ON AuditTrail BEGIN "
              "SELECT RAISE(ABORT, 'the disk is full'); END");
    std::vector<std::string> reported;
    // Collects each reported failure, so the treatment steps below can be counted.
    store::AuditTrailOf(db())->setFailureReport(
        [&](const std::string& m) { reported.push_back(m); });

    NoRun running;
    app::ConfigurationModel model(dm, site() + "/Configuration.ini", running);
    model.load(ConfigurationScreenValuesFrom(startup),
               app::ConfigurationAccessFor(people::AccessFlags::FromWord(0xFFFF), true));
    const double ventP = db().scalar("SELECT Vent_P FROM PID_Configuration")->asReal();
    app::PidGains g = model.pid();
    g.ventP = ventP + 100;
    ASSERT_TRUE(model.setPid(g));
    // The change has to be refused as a whole: the message names the audit trail and Vent_P keeps
    // its old value.
    const auto r = model.apply();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find("audit trail"), std::string::npos) << r.text;
    EXPECT_DOUBLE_EQ(db().scalar("SELECT Vent_P FROM PID_Configuration")->asReal(), ventP);
    const std::int64_t cycle = app::CycleNumber(db());
    // Setting the cycle number throws and leaves the number as it was.
    EXPECT_THROW(app::SetCycleNumber(db(), cycle + 5), store::AuditWriteError);
    EXPECT_EQ(app::CycleNumber(db()), cycle);

    // A log-in and a new patient for a treatment go ahead, and the failure is reported.
    reported.clear();
    people::Users u = users();
    EXPECT_EQ(u.Login("DEMO", "DEMO").outcome, people::LoginOutcome::Accepted);
    EXPECT_GT(people::CreatePatient(db(), "P-2", 78, kNow), 0);
    // One report for the log-in and one for the new patient.
    EXPECT_EQ(reported.size(), 2u);
}

// The service screens' and the file exchanges' changes: each leaves its row, and the trail still
// checks out afterwards.
TEST_F(AuditHooksTest, ServiceAndFileChangesLeaveTheirRows) {
    people::Users u = users();
    ASSERT_EQ(u.Login("DEMO", "DEMO").outcome, people::LoginOutcome::Accepted);
    // The calibration steps work through this I/O system, made from the site's start-up settings.
    auto made = io::T_IOSystem::Create(app::IoSystemConfigFrom(startup), db(), clock);
    ASSERT_TRUE(made.ok()) << made.error;
    io::T_IOSystem& io = *made.io;
    const std::string elsewhere = dir.file("elsewhere.mdb");
    {
        store::Database other;
        // A second database with the schema, the target of the profile move.
        other.open(elsewhere, secrets.databaseKey, store::Database::Mode::CreateIfMissing);
        store::CreateSchema(other);
    }

    struct Step {
        const char* kind;
        const char* whatHas;
        const char* toHas;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"Calibration", "Input Chamber Pressure", "",
         [&] {
             ASSERT_TRUE(
                 app::CalibrateInput(io, db(), {io::kPressureSlot, 0.5, 9.5, "0", "60", 1}, kPsi, 0)
                     .ok);
         }},
        {"Calibration", "minimum volts", "0.25",
         [&] { ASSERT_TRUE(app::SetOutputMinVoltage(io, db(), 0, 0.25).ok); }},
        {"Calibration", "maximum volts", "4.75",
         [&] { ASSERT_TRUE(app::SetOutputMaxVoltage(io, db(), 0, 4.75).ok); }},
        {"Profile moved", "MOVING", "elsewhere.mdb",
         [&] {
             profiles::ProfileLists lists;
             profiles::OpenBlankProfile(lists, 0.0, 90);
             const std::int64_t no = profiles::SaveProfileToDatabase(
                 db(), "MOVING", "", lists, kAta, -1, profiles::StampNow(clock, -1));
             profiles::MoveProfile(db(), no, profiles::MakeDisplayScale(kAta, 0, 50), 90, elsewhere,
                                   secrets.databaseKey, profiles::StampNow(clock, -1));
         }},
        {"Wound-care file rejected", "bad.txt", "",
         [&] {
             dir.write("In/bad.txt", "4004,Po,Bo,,20230231,M,R,1,1\n");
             app::WoundCareImport import(
                 dir.file("In"), [&] { return &db(); }, clock, [](const std::string&) {});
             import.tick();
             ASSERT_EQ(import.tick(), app::WoundCareImport::Step::Rejected);
         }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.kind);
        const size_t before = rows().size();
        s.act();
        const auto after = rows();
        ASSERT_GT(after.size(), before);
        bool found = false;
        for (size_t i = before; i < after.size(); ++i)
            found = found || (after[i].kind == s.kind &&
                              after[i].what.find(s.whatHas) != std::string::npos &&
                              after[i].to.find(s.toHas) != std::string::npos);
        EXPECT_TRUE(found) << "last row: " << after.back().kind << " / " << after.back().what
                           << " / " << after.back().to;
        // Each of these rows also names the user logged in at the start.
        EXPECT_EQ(after.back().userName, "DEMO");
    }
    const auto v = verify();
    EXPECT_TRUE(v.ok()) << v.problem;
}

// A backup put back is older than the trail's marker: the next start writes the cut, then the
// restore, and the chain checks out with the cut on record.
TEST_F(AuditHooksTest, ARestoredBackupLeavesTheCutAndTheRestore) {
    // The backup comes before the log-in and log-out, so their rows are missing from it, and
    // `before` is the trail's last sequence number after them.
    ASSERT_TRUE(app::BackupSiteFiles(dm, dir.file("Copy")));
    people::Users u = users();
    ASSERT_EQ(u.Login("DEMO", "DEMO").outcome, people::LoginOutcome::Accepted);
    u.LogOut();
    const std::int64_t before = rows().back().seq;

    // The recovery puts the backup in place; the start on the restored site then finds it behind
    // the trail's marker.
    const store::RecoveryOutcome r = RecoverSiteManually(site(), dir.file("Copy"), dm, clock);
    ASSERT_TRUE(r.ok) << r.message;
    const SiteStartupResult opened = OpenRestoredSite(site(), dm, clock);
    ASSERT_TRUE(opened.ok()) << opened.message;
    const auto all = rows();
    ASSERT_GE(all.size(), 2u);
    // The cut comes just before the restore row and says rows are missing.
    EXPECT_EQ(all[all.size() - 2].kind, store::kAuditKindCut);
    EXPECT_NE(all[all.size() - 2].what.find("missing"), std::string::npos);
    EXPECT_EQ(all.back().kind, "Backup restored");
    EXPECT_LT(all.back().seq, before) << "the restored trail goes on from the backup's end";
    const auto v = verify();
    EXPECT_TRUE(v.ok()) << v.problem;
    // The chain checks out with exactly this one cut on record.
    EXPECT_EQ(v.recordedCuts.size(), 1u);
}

// While a run has the connection closed, a log-out and a failed log-in are kept, then written
// first when it opens again, with the time they happened and the user who was there.
TEST_F(AuditHooksTest, RowsWhileTheRunHasTheDatabaseClosedAreWrittenWhenItOpens) {
    people::Users u = users();
    // Enough failures that the next try of the name is refused without looking it up.
    ASSERT_EQ(u.Login("DEMO", "DEMO").outcome, people::LoginOutcome::Accepted);
    // Enough failures that the next try of the name is refused without looking it up.
    for (int i = 0; i < people::Users::kFreeLoginFailures; ++i)
        ASSERT_EQ(u.Login("NOBODY", "wrong").outcome, people::LoginOutcome::Refused);
    const size_t before = rows().size();
    app::DataModulesSessionStore session(dm);
    // From here the database connection is closed, as during a run.
    session.close();

    clock.advanceMs(100);
    const std::string loggedOutAt = clock.now().toSqlText();
    u.LogOut();
    // TooSoon comes without a database; both this row and the log-out's are kept until the reopen.
    ASSERT_EQ(u.Login("NOBODY", "wrong").outcome, people::LoginOutcome::TooSoon);
    EXPECT_FALSE(dm.IsConnected());
    // A minute passes, so a row stamped at the reopen would differ from the time taken above.
    clock.advanceMs(60'000);

    session.reopen();
    const auto after = rows();
    // Exactly the two kept rows, in the order they happened: the log-out with DEMO and its own
    // time, then the failed log-in with no user.
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[before].kind, "Log-out");
    EXPECT_EQ(after[before].userName, "DEMO");
    EXPECT_EQ(after[before].localTime, loggedOutAt);
    EXPECT_EQ(after[before + 1].kind, "Failed log-in");
    EXPECT_NE(after[before + 1].what.find("NOBODY"), std::string::npos);
    EXPECT_EQ(after[before + 1].userName, "") << "nobody was logged in any more";
    const auto v = verify();
    EXPECT_TRUE(v.ok()) << v.problem;
}
