// An operator's day at the console on the chamber model, whose transducer reads 0.05 psi high
// with noise: log-in, three treatments back to back (one with a note, one stopped and resumed
// and then cut by a power loss and restored, one ended with END Rx and opened just before the
// display unit is changed on the configuration screen), an Open left through "Main Menu", log-out,
// another user with fewer rights and one more treatment for a patient chosen from the patients
// list. After each step the database rows, the run files, the ticket and the lamps are checked;
// after each treatment its record as Previous Runs reads it, and the printed record as a PDF.
#include "ConsoleRig.h"
#include "app/ArchiveCommand.h"
#include "app/SiteAudit.h"

#include "app/ChannelCalibration.h"
#include "app/ConfigurationModel.h"
#include "app/StationConfiguration.h"
#include "common/Secrets.h"
#include "common/Units.h"
#include "control/ControllerTuning.h"
#include "control/Pid.h"
#include "control/RunText.h"
#include "people/Patients.h"
#include "profiles/ProfileEditor.h"
#include "profiles/ProfileStore.h"
#include "records/Documents.h"
#include "records/TreatmentRecord.h"
#include "store/AlarmHistory.h"
#ifdef QUORVEL_RECORD_PDF
#include "ui/records/QtDocuments.h"

#include <QGuiApplication>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <tuple>

using namespace quorvel;
using control::LedState;
using control::RunLed;

namespace {

bool has(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

bool ticketHas(const test::RecordingTickets& t, const std::string& text) {
    return std::any_of(t.lines.begin(), t.lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// What every saved treatment leaves: its rows, its records stored once, its archive, no pressure
// alarm, and the restore information cleared.
void expectSaved(test::ConsoleSite& s, int run, std::int64_t user, int patient) {
    SCOPED_TRACE("run " + std::to_string(run));
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Runs WHERE RunNumber = ? AND CreatorID = ? AND "
                      "ExecutionTime IS NOT NULL",
                      {run, user}),
              1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Run_Trainees WHERE RunNumber = ? AND "
                      "TraineeNumber = ? AND isAttendant = 0",
                      {run, patient}),
              1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?", {run}),
              static_cast<std::int64_t>(s.records("PTGV.txt").size()));
    EXPECT_EQ(
        s.count("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ? AND Explanation = 'EOC'", {run}), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM Run_Alarms WHERE RunNumber = ? AND Explanation IN "
                      "('DEVTN', 'LOWP', 'HIGP')",
                      {run}),
              0);
    const auto archive = control::ParseRunRecords(
        s.dir.read("site/RunData/2024.3/rundata" + std::to_string(run) + ".txt"));
    EXPECT_EQ(archive.size(), s.records("rundata.txt").size());
    EXPECT_GT(archive.size(), 50u);
    EXPECT_EQ(s.runInfoRunNo(), 0);
}

// The run as Previous Runs shows it: listed, its summary, its details and its chart from the
// archive, in the display unit of the moment. `peakAta`: the treatment pressure.
void expectInPreviousRuns(test::ConsoleSite& s, int run, const std::string& patient,
                          const std::string& operatorName, PressureScale scale, double peakAta) {
    SCOPED_TRACE("Previous Runs, run " + std::to_string(run));
    store::TDataModules dm(s.site);
    dm.OpenDatabase(LoadSecrets(s.site).databaseKey);
    store::Database& db = dm.db();
    const auto runs = records::ListRuns(db);
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(),
                            [&](const records::RunListEntry& e) { return e.runNumber == run; }));
    records::RecordSettings settings;
    settings.site = s.site;
    records::ReadRecordConfiguration(db, settings);
    EXPECT_EQ(settings.pressureScale, scale);
    const auto record = records::LoadTreatmentRecord(db, settings, run);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->summary.patient, patient);
    EXPECT_EQ(record->summary.operatorName, operatorName);
    const auto& events = record->details.events;
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const records::StoredRecord& r) { return r.code == "EOC"; }));
    EXPECT_NE(record->cycleTime, "-");
    EXPECT_FALSE(record->chart.damaged);
    ASSERT_GT(record->chart.pressure.size(), 50u);
    double peak = -1e9;
    for (const auto& p : record->chart.pressure)
        peak = std::max(peak, p.pressure);
    EXPECT_NEAR(ConvertPressure(scale, kAta, peak), peakAta, 0.08);
}

#ifdef QUORVEL_RECORD_PDF
std::string pdfText(const std::string& path) {
    std::string out;
    FILE* p = ::popen(("pdftotext -layout '" + path + "' - 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    ::pclose(p);
    return out;
}
#endif

// The printed record of the run as a PDF file: whole, with the pages the layout drew, and (where
// pdftotext is installed) the run's number and patient on them.
void expectRecordPdf(test::ConsoleSite& s, int run, const std::string& patient) {
#ifdef QUORVEL_RECORD_PDF
    SCOPED_TRACE("record PDF, run " + std::to_string(run));
    if (!QGuiApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_scenarios";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv); // lives as long as the process, as Qt wants
    }
    store::TDataModules dm(s.site);
    dm.OpenDatabase(LoadSecrets(s.site).databaseKey);
    records::RecordSettings settings;
    settings.site = s.site;
    records::ReadRecordConfiguration(dm.db(), settings);
    ui::QtDocumentEngine engine(s.site);
    const std::string name = "record" + std::to_string(run) + ".pdf";
    const auto out = records::WriteRecordPdf(engine, dm.db(), settings, run, s.dir.path(), name);
    ASSERT_TRUE(out.ok) << out.message;
    const std::string pdf = s.dir.read(name);
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
    EXPECT_GE(out.pages, 1);
    size_t pages = 0;
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos;
         at = pdf.find("/Type /Page", at + 1))
        pages += pdf.compare(at, 12, "/Type /Pages") != 0;
    EXPECT_EQ(pages, static_cast<size_t>(out.pages));
    if (const std::string text = pdfText(s.dir.file(name)); !text.empty()) {
        EXPECT_NE(text.find(patient), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(run)), std::string::npos);
    }
#else
    (void)s, (void)run, (void)patient;
#endif
}

// The configuration screen's "Apply" of a new pressure unit, as the screen makes it.
void applyPressureUnit(test::ConsoleStart& c, PressureScale scale) {
    app::StationConfiguration running(*c.station);
    app::ConfigurationModel model(c.dm, SitePaths(c.s.site).configurationFile(), running);
    model.load(ConfigurationScreenValuesFrom(c.started.settings),
               app::ConfigurationAccessFor(c.users->Rights(), false));
    model.choosePressureScale(scale);
    const auto r = model.apply();
    ASSERT_TRUE(r.ok) << r.text;
}

// What a user gets through the configuration core, whatever a screen offers him: each group is
// tried, and the number of groups that took the change is returned. Nothing is applied.
int tryEveryConfigurationGroup(test::ConsoleStart& c) {
    c.store->reopen(); // closed during an ordinary user's run
    app::StationConfiguration running(*c.station);
    app::ConfigurationModel model(c.dm, SitePaths(c.s.site).configurationFile(), running);
    model.load(ConfigurationScreenValuesFrom(c.started.settings),
               app::ConfigurationAccessFor(c.users->Rights(),
                                           c.users->CurrentUserID() == people::kBuiltInUserId &&
                                               c.users->LoggedIn()));
    app::PidGains gains = model.pid();
    gains.ventP = 900;
    model.setPid(gains);
    model.setEmergencyChecked(0, false); // an alarm switched off
    const PressureScale other = model.pressureScaleInUse() == kPsi ? kAta : kPsi;
    model.choosePressureScale(other);
    ConfigurationScreenValues f = model.file();
    f.ioSystem = f.ioSystem == 0 ? 1 : 0;
    model.setFile(f);
    int taken = 0;
    for (app::ConfigGroup g : {app::ConfigGroup::ConfigFile, app::ConfigGroup::Pid,
                               app::ConfigGroup::Alarms, app::ConfigGroup::PressureScale})
        taken += model.dirty(g) ? 1 : 0;
    model.cancel();
    return taken;
}

int ticketLinesWith(const test::RecordingTickets& t, const std::string& text) {
    return static_cast<int>(
        std::count_if(t.lines.begin(), t.lines.end(),
                      [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

double peakDepthAta(test::ConsoleSite& s, int run) {
    store::TDataModules dm(s.site);
    dm.OpenDatabase(LoadSecrets(s.site).databaseKey);
    return dm.db()
        .scalar("SELECT MAX(CAST(Depth AS REAL)) FROM PTGV WHERE RunNumber = ?", {run})
        ->asReal();
}

} // namespace

TEST(ConsoleDay, AnOperatorsDayAtTheConsole) {
    constexpr int kBenRights =
        people::kOpenRunRight | people::kPatientDataRight | people::kPreviousRunsRight;
    constexpr int kTechRights =
        people::kOpenRunRight | people::kIORight | people::kCalibrationRight;
    test::ConsoleSite site;
    // The chamber's own site, not a demo site: the demo account has no place here.
    SaveDemoSite(site.site, false);
    auto console = std::make_unique<test::ConsoleStart>(site);
    std::int64_t anna = 0, ben = 0, nobody = 0, keeper = 0, tech = 0;
    {
        auto& c = *console;
        ASSERT_TRUE(c.login(c.started.secrets.serviceUser, c.started.secrets.databaseKey));
        // Ben runs treatments, sees patients and past runs, and changes no settings. Three more
        // accounts are the day's intruders: one without any right, one with user management
        // alone, and a technician.
        for (auto [name, id, rights] :
             {std::tuple<const char*, std::int64_t*, int>{"ANNA", &anna, people::kAllRightBits},
              std::tuple<const char*, std::int64_t*, int>{"BEN", &ben, kBenRights},
              std::tuple<const char*, std::int64_t*, int>{"NOBODY", &nobody, 0},
              std::tuple<const char*, std::int64_t*, int>{"KEEPER", &keeper, people::kUserRight},
              std::tuple<const char*, std::int64_t*, int>{"TECH", &tech, kTechRights}}) {
            people::UserEntry e{name, name, "Operator", "pw1234", "pw1234", rights};
            const auto r = c.users->AddUser(e);
            ASSERT_EQ(r.outcome, people::UserEditOutcome::Saved) << r.message.text;
            *id = r.id;
        }
        c.logout();

        // Without any right: a guess at ANNA's password, then the configuration in the core,
        // group by group, and a new account with every right. Nothing is taken.
        EXPECT_FALSE(c.login("ANNA", "PW1234"));
        ASSERT_TRUE(c.login("NOBODY", "pw1234"));
        EXPECT_EQ(tryEveryConfigurationGroup(c), 0);
        EXPECT_EQ(c.users->AddUser({"EVE", "", "", "x", "x", people::kAllRightBits}).outcome,
                  people::UserEditOutcome::NotPermitted);
        c.logout();
        // User management alone: ANNA's account holds rights KEEPER lacks, so he can neither
        // set its password nor remove it, and a new account gets only his own right.
        ASSERT_TRUE(c.login("KEEPER", "pw1234"));
        EXPECT_EQ(tryEveryConfigurationGroup(c), 0);
        EXPECT_EQ(c.users
                      ->EditUser(
                          anna, {"ANNA", "ANNA", "Operator", "mine", "mine", people::kAllRightBits})
                      .outcome,
                  people::UserEditOutcome::NotPermitted);
        EXPECT_FALSE(c.users->RemoveUser(anna));
        EXPECT_FALSE(c.users->RemoveUser(tech));
        const auto eve = c.users->AddUser({"EVE", "", "", "x", "x", people::kAllRightBits});
        ASSERT_EQ(eve.outcome, people::UserEditOutcome::Saved);
        EXPECT_EQ(c.users->FindUser(eve.id)->accessRight, people::kUserRight);
        EXPECT_TRUE(c.users->RemoveUser(eve.id));
        c.logout();
        EXPECT_FALSE(c.login("ANNA", "mine"));
        EXPECT_EQ(site.count("SELECT COUNT(*) FROM UserInfo"), 5);
    }

    // Log-in; the first treatment with a note from Run Information and one during the run.
    auto& c1 = *console;
    ASSERT_TRUE(c1.login("ANNA", "pw1234"));
    c1.prepare("Short Demo", "DOE JANE", "first of the day");
    bool lampsAtEnd = false, sessionClosed = false;
    app::SimulationParts p1 = c1.parts();
    // Archiving the patient while her run is under way is refused and deletes nothing.
    const std::string archiveFolder = site.dir.file("archive");
    std::filesystem::create_directories(archiveFolder);
    const auto archive = [&](const std::string& patient) {
        std::ostringstream out, err;
        return app::RunArchiveCommand(
            {site.site, "--patient", patient, "--to", archiveFolder, "--remove", "--overwrite"},
            out, err);
    };
    int archiveDuringRun = -1;
    p1.afterTick = [&] {
        sessionClosed = sessionClosed || !c1.screen.sessionActions;
        if (archiveDuringRun == -1 && site.runInfoRunNo() != 0)
            archiveDuringRun = archive("DOE JANE");
    };
    p1.beforeMainMenu = [&] {
        lampsAtEnd = c1.engine->led(RunLed::Complete) != LedState::Off;
        EXPECT_EQ(site.runInfoRunNo(), 0) << "the completed run is no longer restorable";
    };
    ASSERT_EQ(c1.treat({"--at", "200", "note=patient comfortable"}, &p1), app::kSimCompleted)
        << c1.log.str();
    EXPECT_TRUE(lampsAtEnd);
    EXPECT_EQ(archiveDuringRun, 1) << "no archive while the run is under way";
    EXPECT_TRUE(sessionClosed) << "an ordinary user's run closes the session actions";
    EXPECT_TRUE(c1.screen.sessionActions);
    const int run1 = c1.flow->runNumber();
    EXPECT_EQ(run1, 1);
    expectSaved(site, run1, anna, 1);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Tags WHERE RunNumber = ?", {run1}), 2);
    // A quiet first run: nothing in the alarm history, which its Main Menu has taken in.
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM AlarmHistory"), 0);
    EXPECT_TRUE(ticketHas(c1.tickets, "Record ID: 1"));
    EXPECT_TRUE(ticketHas(c1.tickets, "DOE JANE"));
    const PressureScale dayScale = c1.engine->settings().PressureScale; // the site's display unit
    ASSERT_NE(dayScale, kPsi);
    expectInPreviousRuns(site, run1, "DOE JANE", "ANNA Operator", dayScale, 1.5);
    expectRecordPdf(site, run1, "DOE JANE");

    // The second treatment: stopped and resumed, then the power fails in the middle of it.
    c1.prepare("HBO 2.0 ATA 90", "ROE RICHARD");
    bool lost = false;
    try {
        c1.treat({"--at", "150", "stop", "--at", "200", "resume"}, nullptr, 1800);
    } catch (const test::PowerLost&) {
        lost = true;
    }
    ASSERT_TRUE(lost) << c1.log.str();
    const int run2 = c1.flow->runNumber();
    EXPECT_EQ(run2, 2);
    EXPECT_EQ(site.runInfoRunNo(), run2);
    const auto before = site.codes("PTGV.txt");
    EXPECT_TRUE(has(before, "STOP") && has(before, "RSUME"));
    const double heldPsi = test::chamberModelPsi();
    EXPECT_GT(heldPsi, 10);
    // While the run waits for its restore its rows stay where the restore needs them.
    EXPECT_EQ(archive("ROE RICHARD"), 1);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Runs WHERE RunNumber = ?", {run2}), 1);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Run_Trainees WHERE RunNumber = ?", {run2}), 1);
    console.reset(); // dark: nothing more is written, the chamber keeps its pressure
    site.clock.advanceMs(90 * 1000);

    // The console starts again on the run, under its user, in manual control.
    console = std::make_unique<test::ConsoleStart>(site, true);
    auto& c2 = *console;
    test::RestoreAnswers answers;
    const app::RecoveryResult restored = c2.restore(answers, heldPsi);
    ASSERT_TRUE(restored.outcome.restored()) << restored.outcome.reason;
    EXPECT_EQ(restored.outcome.runNumber, run2);
    EXPECT_NEAR(static_cast<double>(restored.outcome.outageSeconds), 90, 6);
    EXPECT_EQ(answers.powerReturns, std::vector<bool>{true});
    EXPECT_EQ(c2.users->CurrentUserID(), anna);
    // Whoever stands at the console now has the run and nothing else: not ANNA's rights.
    EXPECT_FALSE(c2.users->LoggedIn());
    EXPECT_EQ(c2.users->Rights(), people::AccessFlags{});
    EXPECT_EQ(tryEveryConfigurationGroup(c2), 0);
    EXPECT_EQ(c2.users->AddUser({"EVE", "", "", "x", "x", people::kAllRightBits}).outcome,
              people::UserEditOutcome::NotPermitted);
    EXPECT_TRUE(c2.engine->state().ManualMode);
    EXPECT_EQ(c2.engine->led(RunLed::Run), LedState::On);
    EXPECT_FALSE(c2.screen.sessionActions);
    app::SimulationParts p2 = c2.parts();
    p2.restored = true;
    ASSERT_EQ(c2.treat({}, &p2), app::kSimCompleted) << c2.log.str();
    expectSaved(site, run2, anna, 2);
    // The power loss is in the alarm history with the run it cut, taken in at its Main Menu; the
    // start that restored it records no second one.
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM AlarmHistory WHERE Kind = 'PWRLOSS'"), 1);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM AlarmHistory WHERE Kind = 'PWRLOSS' AND "
                         "RunNumber = ? AND Priority = 0",
                         {run2}),
              1);
    const auto alarms = site.codes("Alarms.txt");
    EXPECT_TRUE(has(alarms, "PWRFF") && has(alarms, "PWRON"));
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Run_Alarms WHERE RunNumber = ? AND Explanation IN "
                         "('PWRFF', 'PWRON')",
                         {run2}),
              2);
    const auto after = site.codes("PTGV.txt");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()))
        << "the records from before the loss are kept, in order";
    const auto samples = site.records("rundata.txt");
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(),
                            [](const control::RunRecord& r) { return r.time == "0"; }),
              1);
    expectInPreviousRuns(site, run2, "ROE RICHARD", "ANNA Operator", dayScale, 2.0);
    // The restored run's session ended with it: the next treatment needs a log-in.
    EXPECT_FALSE(c2.users->LoggedIn());
    c2.logout();
    ASSERT_TRUE(c2.login("ANNA", "pw1234"));

    // The third treatment ends early with END Rx. Between Open and Run (the configuration screen
    // is reachable until Run) the display unit is changed to psi: the opened run goes on in the
    // unit its profile was loaded in, and the next one is in psi.
    c2.prepare("Short Demo", "POE ANNA");
    ASSERT_EQ(c2.flow->actionOpen(), app::OpenResult::Opened);
    applyPressureUnit(c2, kPsi);
    EXPECT_EQ(c2.engine->settings().PressureScale, dayScale) << "the opened run keeps its unit";
    ASSERT_TRUE(c2.flow->actionRun());
    app::SimulationParts p3 = c2.parts();
    p3.restored = true; // Open and Run were pressed above
    p3.beforeMainMenu = [&] { EXPECT_EQ(c2.engine->settings().PressureScale, dayScale); };
    ASSERT_EQ(c2.treat({"--auto-after", "never", "--at", "240", "endrx"}, &p3), app::kSimCompleted)
        << c2.log.str();
    EXPECT_EQ(c2.engine->settings().PressureScale, kPsi) << "in use once the run is over";

    const int run3 = c2.flow->runNumber();
    EXPECT_EQ(run3, 3);
    expectSaved(site, run3, anna, 3);
    EXPECT_TRUE(has(site.codes("PTGV.txt"), "ENDRx"));
    EXPECT_NEAR(peakDepthAta(site, run3), 1.5, 0.08);
    EXPECT_EQ(ticketLinesWith(c2.tickets, "(psi)"), 0);
    // Previous Runs now shows every run in psi.
    expectInPreviousRuns(site, run3, "POE ANNA", "ANNA Operator", kPsi, 1.5);
    expectInPreviousRuns(site, run1, "DOE JANE", "ANNA Operator", kPsi, 1.5);

    // An Open left through "Main Menu" without Run: nothing is saved, the run number comes back.
    const size_t ticketLines = c2.tickets.lines.size();
    c2.prepare("Short Demo", "DOE JANE");
    ASSERT_EQ(c2.flow->actionOpen(), app::OpenResult::Opened);
    for (RunLed l : {RunLed::Run, RunLed::Hold, RunLed::Abort, RunLed::Complete})
        EXPECT_EQ(c2.engine->led(l), LedState::Off) << static_cast<int>(l);
    EXPECT_EQ(c2.flow->btn_MainMenuClick(), app::MainMenuResult::Discarded);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Runs WHERE RunNumber = 4"), 0);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Runs"), 3);
    EXPECT_EQ(c2.tickets.lines.size(), ticketLines) << "no summary for a run never started";
    EXPECT_FALSE(realFileSystem().exists(site.dir.file("site/RunData/2024.3/rundata4.txt")));

    // The afternoon: another user, with his own rights, treats a patient chosen from the
    // patients list; the run is among the patient's runs.
    EXPECT_TRUE(c2.users->Rights().PIDAlarmRight);
    c2.logout();
    ASSERT_TRUE(c2.login("BEN", "pw1234"));
    EXPECT_EQ(c2.users->Rights(), people::AccessFlags::FromWord(kBenRights));
    const app::ConfigurationAccess access = app::ConfigurationAccessFor(c2.users->Rights(), false);
    EXPECT_FALSE(access.pidAlarm || access.scales || access.users);
    const auto patients = people::ListPatients(c2.store->db(), people::PatientFilter::Active);
    const auto chosen = std::find_if(patients.begin(), patients.end(),
                                     [](const auto& p) { return p.identifier == "ROE RICHARD"; });
    ASSERT_NE(chosen, patients.end());
    c2.prepare("Short Demo", chosen->identifier);
    ASSERT_EQ(c2.treat({}), app::kSimCompleted) << c2.log.str();
    EXPECT_EQ(c2.flow->runNumber(), 4);
    expectSaved(site, 4, ben, static_cast<int>(chosen->traineeNumber));
    EXPECT_TRUE(ticketHas(c2.tickets, "BEN Operator"));
    EXPECT_EQ(ticketLinesWith(c2.tickets, "(psi)"), 1) << "the new unit is the next run's";
    EXPECT_NEAR(peakDepthAta(site, 4), 1.5, 0.08);
    {
        store::TDataModules dm(site.site);
        dm.OpenDatabase(LoadSecrets(site.site).databaseKey);
        std::vector<int> attended;
        for (const auto& r : people::AttendedRuns(dm.db(), chosen->traineeNumber))
            attended.push_back(r.runNumber);
        EXPECT_EQ(attended, (std::vector<int>{run2, 4}));
    }
    expectInPreviousRuns(site, 4, "ROE RICHARD", "BEN Operator", kPsi, 1.5);
    expectRecordPdf(site, 4, "ROE RICHARD");
    EXPECT_EQ(site.count("SELECT COUNT(DISTINCT RunNumber) FROM PTGV"), 4);
    // With no run open, the first patient's record goes to the archive with her run whole.
    EXPECT_EQ(archive("DOE JANE"), 0);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Runs WHERE RunNumber = ?", {run1}), 0);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?", {run1}), 0);
    EXPECT_FALSE(realFileSystem().exists(site.dir.file("site/RunData/2024.3/rundata1.txt")));
    EXPECT_NE(site.dir.read("archive/ExtractedData.txt").find(";DOE JANE;"), std::string::npos);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Run_Alarms WHERE Explanation IN "
                         "('DEVTN', 'LOWP', 'HIGP')"),
              0);

    // The technician's evening: the calibration right lets him reach the board settings (the
    // I/O system, the scales) but not the controllers, the alarms or the users; and switching
    // the board to the simulated one does not bring the demo account to this site.
    c2.logout();
    c2.store->reopen(); // an ordinary user's run leaves the database closed until it is needed
    ASSERT_TRUE(c2.login("TECH", "pw1234"));
    EXPECT_EQ(tryEveryConfigurationGroup(c2), 2); // the file and the scales
    EXPECT_FALSE(c2.users->MayManage(ben));
    {
        app::StationConfiguration running(*c2.station);
        app::ConfigurationModel model(c2.dm, SitePaths(site.site).configurationFile(), running);
        model.load(ConfigurationScreenValuesFrom(c2.started.settings),
                   app::ConfigurationAccessFor(c2.users->Rights(), false));
        ConfigurationScreenValues f = model.file();
        f.ioSystem = 0;
        ASSERT_TRUE(model.setFile(f).ok);
        ASSERT_TRUE(model.apply().ok);
    }
    c2.logout();
    console.reset();
    console = std::make_unique<test::ConsoleStart>(site);
    auto& c3 = *console;
    EXPECT_EQ(c3.started.settings.ioSystem, 0);
    EXPECT_FALSE(c3.login(c3.started.secrets.demoUser, c3.started.secrets.demoUser));
    EXPECT_TRUE(c3.login("ANNA", "pw1234"));

    // The day's audit trail: who did what, refused attempts leaving no change behind, sealed
    // and whole across the power loss.
    const auto trail = [&](const std::string& where) {
        return site.count("SELECT COUNT(*) FROM AuditTrail WHERE " + where);
    };
    EXPECT_EQ(trail("Kind = 'User added'"), 6);
    EXPECT_EQ(trail("Kind = 'User removed' AND UserName = 'KEEPER'"), 1);
    EXPECT_EQ(trail("Kind = 'Failed log-in' AND What LIKE '%ANNA%'"), 2);
    EXPECT_EQ(trail("Kind = 'Failed log-in' AND What LIKE '%DEMO%'"), 1);
    EXPECT_EQ(trail("Kind = 'Run restored' AND UserName = 'ANNA'"), 1);
    EXPECT_EQ(trail("Kind = 'Configuration' AND What = 'Pressure_Scale' AND UserName = 'ANNA' "
                    "AND FromValue = '4' AND ToValue = '0'"),
              1);
    EXPECT_EQ(trail("Kind = 'Patient removed' AND UserName = 'quorvel-admin archive'"), 1);
    EXPECT_EQ(trail("Kind IN ('Controller gains', 'Alarm limits', 'User rights')"), 0)
        << "no refused change leaves a row";
    const auto v = store::VerifyAuditTrail(
        c3.dm.db(), store::AuditKeyFromHex(c3.started.secrets.auditKey).value_or(""),
        AuditMarkerPath(site.site));
    EXPECT_TRUE(v.ok()) << v.problem;

    // The day's alarm history: the power loss of the second run, and the evening's console that
    // went dark without its orderly end (no run open), found by the next start; no deviation.
    const auto history = store::ReadAlarmHistory(c3.dm.db(), {});
    ASSERT_EQ(history.size(), 2U);
    EXPECT_EQ(history[0].kind, store::AlarmKind::PowerLoss);
    EXPECT_EQ(history[0].runNumber, run2);
    EXPECT_EQ(history[0].patient, "ROE RICHARD");
    EXPECT_EQ(history[1].kind, store::AlarmKind::PowerLoss);
    EXPECT_EQ(history[1].runNumber, 0);
    EXPECT_EQ(history[1].onset, history[1].cleared);
    EXPECT_TRUE(realFileSystem().readAll(site.dir.file("site/alarms.journal")).has_value());
}

// The built-in account changes the display unit on the configuration screen while a treatment
// runs, and then the power fails. The run is restored in the unit it was opened in (its plan and
// records are written in it), follows its own pressure, and the site's new unit is the next run's.
TEST(ConsoleDay, AUnitAppliedDuringARunCutByAPowerLossWaitsForTheRestoredRunToEnd) {
    test::ConsoleSite site;
    auto console = std::make_unique<test::ConsoleStart>(site);
    auto& c1 = *console;
    ASSERT_TRUE(c1.login(c1.started.secrets.serviceUser, c1.started.secrets.databaseKey));
    const PressureScale runScale = c1.engine->settings().PressureScale;
    ASSERT_NE(runScale, kPsi);
    c1.prepare("HBO 2.0 ATA 90", "DOE JANE");
    app::SimulationParts p1 = c1.parts();
    int ticks = 0;
    p1.afterTick = [&] {
        if (++ticks == 1200)
            applyPressureUnit(c1, kPsi);
    };
    bool lost = false;
    try {
        c1.treat({}, &p1, 1800);
    } catch (const test::PowerLost&) {
        lost = true;
    }
    ASSERT_TRUE(lost) << c1.log.str();
    ASSERT_GT(ticks, 1200);
    EXPECT_EQ(c1.engine->settings().PressureScale, runScale) << "the running run keeps its unit";
    const int run = c1.flow->runNumber();
    const double heldPsi = test::chamberModelPsi();
    EXPECT_GT(heldPsi, 13);
    console.reset();
    site.clock.advanceMs(60 * 1000);

    console = std::make_unique<test::ConsoleStart>(site, true);
    auto& c2 = *console;
    EXPECT_EQ(c2.settings.engine.PressureScale, kPsi) << "the site's unit was applied";
    test::RestoreAnswers answers;
    const app::RecoveryResult restored = c2.restore(answers, heldPsi);
    ASSERT_TRUE(restored.outcome.restored()) << restored.outcome.reason;
    EXPECT_EQ(c2.engine->settings().PressureScale, runScale);
    double lowestSetpointPsi = 1e9;
    app::SimulationParts p2 = c2.parts();
    p2.restored = true;
    int after = 0;
    p2.afterTick = [&] {
        // The hold goes on at the run's pressure, not at its number read in the new unit.
        if (++after <= 600)
            lowestSetpointPsi =
                std::min(lowestSetpointPsi, ConvertPressure(c2.engine->settings().PressureScale,
                                                            kPsi, c2.engine->state().Setpoint));
    };
    p2.beforeMainMenu = [&] { EXPECT_EQ(c2.engine->settings().PressureScale, runScale); };
    ASSERT_EQ(c2.treat({}, &p2), app::kSimCompleted) << c2.log.str();
    EXPECT_NEAR(lowestSetpointPsi, heldPsi, 1.0);
    EXPECT_NEAR(peakDepthAta(site, run), 2.0, 0.08);
    EXPECT_EQ(site.count("SELECT COUNT(*) FROM Run_Alarms WHERE RunNumber = ? AND Explanation IN "
                         "('DEVTN', 'LOWP', 'HIGP')",
                         {run}),
              0);
    EXPECT_EQ(c2.engine->settings().PressureScale, kPsi) << "in use once the run is over";
}

// A service day: two users of different rights change, cancel and apply the configuration, the
// valves' output limits are set in the order that once stored Min above Max, and the limits of
// the deviation alarm are unset, after which a log-out and log-in puts the defaults back into
// the running station: the next treatment, whose pressure reading sticks, raises the alarm.
TEST(ConsoleDay, AServiceDay) {
    test::ConsoleSite site;
    auto console = std::make_unique<test::ConsoleStart>(site);
    auto& c = *console;
    const std::string ini = SitePaths(site.site).configurationFile();
    ASSERT_TRUE(c.login(c.started.secrets.serviceUser, c.started.secrets.databaseKey));
    for (auto [name, rights] : {std::pair<const char*, int>{"ANNA", people::kAllRightBits},
                                {"BEN", people::kUserRight | people::kOpenRunRight}}) {
        people::UserEntry e{name, name, "Technician", "pw1234", "pw1234", rights};
        ASSERT_EQ(c.users->AddUser(e).outcome, people::UserEditOutcome::Saved);
    }
    c.logout();

    // The screen's model over the running station, kept across openings as the console keeps it.
    app::StationConfiguration running(*c.station);
    app::ConfigurationModel model(c.dm, ini, running);
    ConfigurationScreenValues kept = ConfigurationScreenValuesFrom(c.started.settings);
    const auto open = [&] {
        const bool builtIn = c.users->CurrentUserID() == people::kBuiltInUserId;
        model.load(kept, app::ConfigurationAccessFor(c.users->Rights(), builtIn));
    };
    const auto applied = [&] {
        const auto r = model.apply();
        if (r.ok)
            kept = model.storedFile();
        return r.ok;
    };
    const int boardAtStart = IniFile(ini).ReadInteger("Configuration", "IO_System", -1);

    ASSERT_TRUE(c.login("ANNA", "pw1234"));
    open();
    ConfigurationScreenValues f = model.file();
    f.ioSystem = 2; // National Instruments, then Cancel
    ASSERT_TRUE(model.setFile(f).ok);
    model.cancel();
    open();
    EXPECT_EQ(model.file().ioSystem, boardAtStart);
    f = model.file();
    f.airBreakAcknowledgementRequired = !f.airBreakAcknowledgementRequired;
    ASSERT_TRUE(model.setFile(f).ok);
    ASSERT_TRUE(applied());
    EXPECT_EQ(IniFile(ini).ReadInteger("Configuration", "IO_System", -1), boardAtStart);
    c.logout();

    // Ben may change the limited fields only: his Apply writes nothing Anna cancelled.
    ASSERT_TRUE(c.login("BEN", "pw1234"));
    open();
    f = model.file();
    f.ioSystem = 2;
    EXPECT_FALSE(model.setFile(f).ok);
    f = model.file();
    f.decompressionWarning = 90;
    ASSERT_TRUE(model.setFile(f).ok);
    ASSERT_TRUE(applied());
    EXPECT_EQ(IniFile(ini).ReadInteger("Configuration", "IO_System", -1), boardAtStart);
    EXPECT_EQ(IniFile(ini).ReadInteger("Configuration", "DecompressionWarning", -1), 90);
    c.logout();

    // Anna calibrates both valves: Max typed but not Set, Min Set above the stored Max.
    ASSERT_TRUE(c.login("ANNA", "pw1234"));
    io::T_IOSystem& board = c.board->system();
    for (const int slot : {board.CompValveSlot(), board.VentValveSlot()}) {
        SCOPED_TRACE("output " + std::to_string(slot));
        const io::T_AnalogChannel calibrated = board.AnalogOutput(slot);
        ASSERT_LT(calibrated.Min_Voltage, 4.5);
        ASSERT_TRUE(app::SetOutputMaxVoltage(board, c.dm.db(), slot, 5).ok);
        const auto r = app::SetOutputMinVoltage(board, c.dm.db(), slot, 6);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, app::kMinVoltsNotBelowMax);
        EXPECT_LT(board.AnalogOutput(slot).Min_Voltage, board.AnalogOutput(slot).Max_Voltage);
        // The technician puts the valve's own calibration back.
        ASSERT_TRUE(app::SetOutputMaxVoltage(board, c.dm.db(), slot, calibrated.Max_Voltage).ok);
        ASSERT_TRUE(app::SetOutputMinVoltage(board, c.dm.db(), slot, calibrated.Min_Voltage).ok);
        board.SetAnalogOutputPercent(slot, 0);
    }

    // Anna tunes both valve controllers on the chamber; the gains she confirms are the running
    // station's at once, as after "Apply", and the next treatment runs on them.
    {
        control::PidGains before;
        ASSERT_TRUE(control::ReadPidGains(c.dm.db(), before));
        const auto wait = [&](long long ms) {
            c.s.clock.advanceMs(ms);
            c.board->advance(ms);
        };
        control::ChamberTuningPlant plant(c.board->io(), wait, c.started.settings.defaultVent,
                                          false);
        control::ControllerTuning tuning(plant);
        ASSERT_TRUE(tuning.start({}, before)) << tuning.error();
        using Phase = control::ControllerTuning::Phase;
        for (int i = 0;
             i < 3600 && tuning.phase() != Phase::Done && tuning.phase() != Phase::Aborted; ++i) {
            wait(1000);
            tuning.tick();
        }
        ASSERT_EQ(tuning.phase(), Phase::Done) << tuning.error();
        // On the idle outputs the tuning leaves, the chamber goes back to ambient by itself.
        for (int i = 0; i < 1800 && plant.pressurePsi() > 0.3; ++i)
            wait(1000);
        EXPECT_LE(plant.pressurePsi(), 0.3) << "the chamber stays pressurised after the tuning";
        ASSERT_TRUE(tuning.confirm(c.dm.db()));
        control::TPid vent(false), comp(true);
        ASSERT_TRUE(control::LoadPidGains(c.dm.db(), vent, comp, nullptr));
        control::EngineSettings e = c.station->settings().engine;
        app::TakePidGains(e, vent, comp);
        c.station->applyConfiguration(e);
        EXPECT_DOUBLE_EQ(c.engine->settings().CompP, tuning.proposed().compP);
        EXPECT_DOUBLE_EQ(c.engine->settings().VentP, tuning.proposed().ventP);
        open();
        EXPECT_DOUBLE_EQ(model.pid().compP, tuning.proposed().compP) << "the PID tab shows them";
    }

    // A unit change, then the profile editor: it edits in the unit the station now uses.
    std::map<PressureScale, double> shownHold;
    for (const PressureScale unit : {kAta, kPsi}) {
        SCOPED_TRACE(static_cast<int>(unit));
        applyPressureUnit(c, unit);
        const profiles::DisplayScale scale =
            profiles::MakeDisplayScale(c.station->settings().engine.PressureScale,
                                       board.PressureMinEU(), board.PressureMaxEU());
        EXPECT_EQ(scale.unit, unit);
        const auto found = profiles::FindProfileByName(c.dm.db(), "Short Demo");
        ASSERT_TRUE(found);
        profiles::ProfileLists lists;
        profiles::ReadProfileFromDatabase(c.dm.db(), found->profileNo, scale,
                                          c.started.settings.ventLow, lists);
        profiles::ProfileEditor editor(scale, c.started.settings.ventLow);
        editor.Load(lists, "Short Demo", -1);
        for (int i = 0; i <= editor.list().SegmentCount; ++i) {
            editor.Select(i);
            shownHold[unit] = std::max(shownHold[unit], editor.fields().endPressure);
        }
    }
    EXPECT_NEAR(ConvertPressure(kAta, kPsi, shownHold[kAta]), shownHold[kPsi],
                pressureUnit(kPsi).pressureStep)
        << "the same hold, shown in each unit";

    // The deviation alarm's limits unset, then a log-out and a log-in.
    open();
    int deviation = -1, temperature = -1;
    for (size_t i = 0; i < model.alarms().size(); ++i) {
        if (model.alarms()[i].name == "Pressure Deviation")
            deviation = static_cast<int>(i);
        if (model.alarms()[i].name == "Chamber Temperature")
            temperature = static_cast<int>(i);
    }
    ASSERT_GE(deviation, 0);
    ASSERT_GE(temperature, 0);
    model.setWarningChecked(deviation, false);
    model.setEmergencyChecked(deviation, false);
    model.setEmergencyChecked(temperature, true);
    ASSERT_TRUE(model.setEmergency(temperature, 104.5));
    ASSERT_TRUE(applied());
    const auto monitorLimits = [&] {
        return c.monitor->settings()
            .limits[static_cast<size_t>(control::SafetyAlarm::PressureDeviation)];
    };
    EXPECT_FALSE(monitorLimits().hasEmergency());
    c.logout();
    ASSERT_TRUE(c.login("ANNA", "pw1234"));
    EXPECT_EQ(monitorLimits().warning, 1.0);
    EXPECT_EQ(monitorLimits().emergency, 1.5);
    EXPECT_EQ(c.engine->settings().DeviationEmergencyLimit, 1.5);
    EXPECT_EQ(c.monitor->settings()
                  .limits[static_cast<size_t>(control::SafetyAlarm::ChamberTemperature)]
                  .emergency,
              104.5)
        << "the other limits stay as applied";

    // The compression valve sticks closed as the treatment starts: the chamber lags its plan.
    void (*setFailure)(const char*) = nullptr;
    test::chamberModel().resolve("fake_nidaqmx_set_failure", setFailure);
    ASSERT_NE(setFailure, nullptr);
    setFailure("stuck-valve:comp");
    c.prepare("Short Demo", "DOE JANE");
    bool deviationAlarm = false;
    app::SimulationParts p = c.parts();
    p.afterTick = [&] {
        const control::AlarmState s =
            c.monitor->alarmState(control::SafetyAlarm::PressureDeviation);
        if (!deviationAlarm &&
            (s == control::AlarmState::Emergency || s == control::AlarmState::EmergencyAck)) {
            deviationAlarm = true;
            setFailure("");
        }
    };
    c.treat({"--at", "240", "endrx"}, &p);
    setFailure("");
    EXPECT_TRUE(deviationAlarm) << c.log.str();

    // The alarms are in the history (in its journal still: the run has not gone back to Main
    // Menu): the first deviation of this run, high priority, the chamber behind its setpoint at the
    // onset, acknowledged by the operator who answered it and cleared.
    std::vector<store::AlarmHistoryRow> history;
    store::MergeAlarmJournal(history,
                             store::DecodeAlarmJournal(site.dir.read("site/alarms.journal")),
                             {"", "", c.flow->runNumber(), std::nullopt});
    const auto first = std::find_if(history.begin(), history.end(), [](const auto& a) {
        return a.kind == store::AlarmKind::DeviationEmergency;
    });
    ASSERT_NE(first, history.end());
    EXPECT_EQ(first->priority, store::AlarmPriority::High);
    ASSERT_TRUE(first->values.chamberPsi && first->values.setpointPsi);
    EXPECT_LT(*first->values.chamberPsi, *first->values.setpointPsi);
    EXPECT_EQ(first->ackUserName, "ANNA");
    EXPECT_FALSE(first->cleared.empty());
}
