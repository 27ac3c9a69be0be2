// An operator's day at a console of quorvel-control: the real control program on the chamber model
// (its transducer 0.05 psi high with noise, its time twenty times real time), and the console built
// as the program builds it for --control (log-in screen, main screen, Open's questions, the run
// console over the socket), driven by its buttons. Each treatment's rows and files are read back
// from the site; the console and the control are each lost in the middle of a run.
#include "UiTestSupport.h"
#include "app/NewSite.h"
#include "app/SiteStartup.h"
#include "app/StationConfiguration.h"
#include "common/Secrets.h"
#include "common/SitePaths.h"
#include "common/Units.h"
#include "control/RunImport.h"
#include "control/RunText.h"
#include "io/ChannelTables.h"
#include "people/AccessRights.h"
#include "people/PasswordHash.h"
#include "people/Users.h"
#include "sim/ModelWiring.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "ui/configuration/ConfigurationContext.h"
#include "ui/configuration/LentBoard.h"
#include "ui/configuration/TF_ConfigurationForm.h"
#include "ui/profiles/TF_OpenProfileForm.h"
#include "ui/run/RemoteRunConsole.h"
#include "ui/run/RunChartView.h"
#include "ui/run/TF_NoteDialog.h"
#include "ui/session/ConsoleQuestions.h"
#include "ui/session/TF_RunInformationForm.h"
#include "ui/session/TF_TreatmentOptions.h"
#include "ui/shell/ConsoleShell.h"
#include "ui/shell/LedIndicator.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_LoginForm.h"
#include "ui/shell/TF_MainControlForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace quorvel::ui {
namespace {

using control::LedState;
using control::RunButton;
using control::RunLed;

constexpr const char* kSpeed = "20";
// The Short Demo's hold, 1.5 ata, as the transducer reads it: 0.05 psi high.
constexpr double kHoldAta = 1.5 + 0.05 / 14.696;
constexpr double kHoldPsi = 0.5 * 14.696 + 0.05;

// One start of the console program on a control, put together as the program does it: the users,
// the log-in and main screens, Open's questions and the run console attached over the socket.
class ConsoleProgram {
public:
    struct Site {
        std::string folder;
        std::string socket;
        store::TDataModules& dm;
        Clock& clock;
        const SiteStartupResult& started;
    };
    explicit ConsoleProgram(const Site& site)
        : users_(site.dm.db(),
                 people::BuiltInAccounts{
                     site.started.secrets.serviceUser, site.started.secrets.databaseKey,
                     site.started.secrets.demoUser, site.started.secrets.demoSite},
                 false, &site.clock),
          shell_(users_, options()),
          questions_(ConsoleQuestions::Context{
              [&dm = site.dm]() -> store::Database& { return dm.db(); },
              [this] { return remote_->displayScale(); }, site.started.settings.ventLow,
              site.started.settings.premadeNotes, &users_, &shell_.mainWindow(), &site.clock}) {
        remote_ = std::make_unique<RemoteRunConsole>(
            RemoteRunConsole::Site{site.folder, site.dm, site.clock, site.started.settings,
                                   site.socket},
            shell_.mainWindow(), questions_, 10000);
        if (!remote_->attached())
            return;
        // A run the control carries opens in its user's name, without a log-in.
        if (const auto user = remote_->openedSessionUser()) {
            users_.RestoreLogin(*user);
            shell_.startOnRestoredRun();
        } else {
            shell_.start();
        }
        remote_->setRunLeftHandler([this] { shell_.endRestoredSession(); });
    }
    ~ConsoleProgram() { remote_.reset(); }

    people::Users& users() { return users_; }
    ConsoleShell& shell() { return shell_; }
    TF_MainControlForm& form() { return shell_.mainWindow(); }
    RemoteRunConsole& remote() { return *remote_; }

private:
    ConsoleShell::Options options() {
        ConsoleShell::Options o;
        o.postLoginStep = [this] {
            if (remote_)
                remote_->setCurrentUser(users_.CurrentUserID());
        };
        o.profileRunning = [this] { return remote_ && remote_->profileRunning(); };
        return o;
    }

    people::Users users_;
    ConsoleShell shell_;
    ConsoleQuestions questions_;
    std::unique_ptr<RemoteRunConsole> remote_;
};

class ConsoleDayThroughControl : public ::testing::Test, public test::UiFixture {
protected:
    ConsoleDayThroughControl() {
        CreateSite(folder, {true});
        wireTheModel();
        started = OpenSite(folder, dm, clock);
        EXPECT_TRUE(started.ok()) << started.message;
        int n = 1;
        for (const char* p : {"DOE JANE", "ROE RICHARD", "POE ANNA"})
            dm.db().exec("INSERT INTO Trainees (TraineeNumber, Identifier, DateAdded) "
                         "VALUES (?, ?, '2026-12-01 09:00:00')",
                         {n++, std::string(p)});
        std::filesystem::create_directories(dir.file("run"));
        std::filesystem::permissions(dir.file("run"), std::filesystem::perms::owner_all);
        startControl();
        // Whatever the screens say is kept; a question is answered as an operator would.
        TF_CommonDialog::setUnansweredHandler([this](const QString& title, const QString& text) {
            messages.push_back(title.toStdString() + " / " + text.toStdString());
            return title == "END Rx" ? int(TF_CommonDialog::kYes) : int(TF_CommonDialog::kOk);
        });
        TF_OpenProfileForm::setAutoAnswer(
            [](TF_OpenProfileForm& f) { return f.selectProfile("short demo"); });
        TF_TreatmentOptions::setAutoAnswer([] { return app::TreatmentOptions{}; });
    }
    ~ConsoleDayThroughControl() override {
        TF_RunInformationForm::setAutoAnswer(nullptr);
        TF_OpenProfileForm::setAutoAnswer(nullptr);
        TF_TreatmentOptions::setAutoAnswer(nullptr);
        TF_NoteDialog::setAutoAnswer(nullptr);
        console.reset();
        stopControl(SIGTERM);
        for (const std::string& key : env)
            ::unsetenv(key.c_str());
    }

    void setEnv(const std::string& key, const std::string& value) {
        env.push_back(key);
        ::setenv(key.c_str(), value.c_str(), 1);
    }
    // The control's board is the chamber model, wired as the site's channel tables say, its door
    // closed and locked (its input line reads 0); the console's lent board is the same library.
    void wireTheModel() {
        const std::string file = SitePaths(folder).configurationFile();
        std::string ini = quorvel::test::readTextFile(file);
        ini = std::regex_replace(ini, std::regex("IO_System=[0-9]+"), "IO_System=2");
        ini = std::regex_replace(ini, std::regex("NIDeviceName=[^\r\n]*"), "NIDeviceName=Dev1");
        ini = std::regex_replace(ini, std::regex("DODeviceName=[^\r\n]*"), "DODeviceName=Dev2");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << ini;
        store::TDataModules tables(folder);
        tables.OpenDatabase(LoadSecrets(folder).databaseKey);
        const io::ChannelTables t = io::LoadChannelTables(tables.db(), false);
        const app::ModelWiring wiring = app::ChamberModelWiring(t);
        const std::string door = std::to_string(wiring.doorLine);
        doorLines = {"Dev1/line" + door, "Dev2/line" + door};
        setEnv("QUORVEL_MODEL_LINES", doorLines[0] + "=0," + doorLines[1] + "=0");
        setEnv("QUORVEL_MODEL_CONTROL", chamberFile);
        pressureInput = "Dev1/ai" + std::to_string(t.analogInputs.at(io::kPressureSlot).Channel_No);
        for (const auto& [name, value] : wiring.settings)
            setEnv(app::ModelEnvironmentName(name), std::to_string(value));
        setEnv("QUORVEL_NIDAQMX_LIB", QUORVEL_CHAMBER_MODEL_LIB);
        setEnv("QUORVEL_MODEL_SPEED", kSpeed);
    }
    // What happens at the chamber while the control runs: its door, a failing board.
    void atTheChamber(bool doorOpen, const std::string& failure = "") {
        const std::string next = chamberFile + ".new";
        {
            std::ofstream out(next, std::ios::trunc);
            for (const std::string& line : doorLines)
                out << line << '=' << (doorOpen ? 1 : 0) << '\n';
            out << "failure=" << failure << '\n';
        }
        std::filesystem::rename(next, chamberFile);
    }
    void startControl() {
        pid = quorvel::test::spawnProgram(
            "quorvel-control", {"--site", folder, "--socket", socket, "--speed", kSpeed}, log);
        ASSERT_GT(pid, 0);
    }
    int stopControl(int signal) {
        if (pid <= 0)
            return -1;
        ::kill(pid, signal);
        const int code = quorvel::test::waitForExit(pid);
        pid = -1;
        return code;
    }
    std::string controlLog() const { return quorvel::test::readTextFile(log); }

    void startConsole() {
        console.reset();
        console = std::make_unique<ConsoleProgram>(
            ConsoleProgram::Site{folder, socket, dm, clock, started});
    }
    TF_MainControlForm& form() { return console->form(); }
    const app::StationView& view() { return console->remote().view(); }
    void logIn(const char* name) {
        TF_LoginForm& login = console->shell().loginForm();
        ASSERT_TRUE(login.isVisible());
        login.userNameBox()->setText(name);
        login.passwordBox()->setText("pw1234");
        login.btn_LogInClick();
        ASSERT_TRUE(form().isVisible()) << name;
    }
    std::int64_t addUser(const char* name, int rights) {
        dm.db().exec(
            "INSERT INTO UserInfo (UserName, Password, Name, Surname, AccessRight) "
            "VALUES (?, ?, ?, 'Operator', ?)",
            {std::string(name), people::HashPassword("pw1234"), std::string(name), rights});
        return dm.db().lastInsertRowId();
    }
    void press(const char* name) {
        auto* b = form().findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
    }

    // The event loop for `ms` of real time: the socket, the console's timers, the screens.
    void follow(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            console->remote().serve(10);
        }
    }
    // An attentive operator: every notice up on the run screen answered with its first button.
    void answerNotices() {
        std::vector<QPointer<QDialog>> up;
        for (QDialog* d : form().findChildren<QDialog*>())
            if (d->isVisible() && d->objectName().startsWith("F_"))
                up.emplace_back(d);
        for (const QPointer<QDialog>& d : up)
            if (d && d->isVisible())
                if (auto* b = d->findChild<QPushButton*>("btn_0"))
                    b->click();
    }
    // Follows the run, answering its notices, until `done` (false after `ms`).
    template <class Pred> bool waitFor(Pred done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            follow(100);
            answerNotices();
        }
        return true;
    }
    // The run screen as the view has it, for a failure's message.
    std::string state() {
        const app::StationView& v = view();
        std::string s = v.elapsedClock + " " + v.segmentCaption + " lamps";
        for (LedState l : v.leds)
            s += " " + std::to_string(static_cast<int>(l));
        s += " main menu " +
             std::to_string(v.buttons[static_cast<int>(RunButton::MainMenu)].visible);
        for (const app::NoticeView& n : v.notices)
            s += " notice " + std::to_string(static_cast<int>(n.notice)) + " " + n.text;
        return s + "\n";
    }
    std::int64_t runSeconds() {
        return control::SecondsFromTimeText(view().elapsedClock).value_or(0);
    }
    bool lit(RunLed l) { return view().leds[static_cast<int>(l)] != LedState::Off; }

    // Open from the main screen: the patient chosen from the list, the run's note typed.
    void open(const std::string& patient, const std::string& note = "") {
        TF_RunInformationForm::setAutoAnswer([patient, note](TF_RunInformationForm& f) {
            const auto found =
                f.availableList()->findItems(QString::fromStdString(patient), Qt::MatchExactly);
            if (found.isEmpty())
                return false;
            f.availableList()->setCurrentItem(found.front());
            f.addSelected();
            f.noteBox()->setText(QString::fromStdString(note));
            return f.okButton()->isEnabled();
        });
        press("btn_Open");
        ASSERT_TRUE(form().runPanelShown()) << controlLog();
        EXPECT_EQ(view().session.patient, patient);
    }
    // Run pressed (unless `started`), the run followed to its end and left through Main Menu.
    void treat(bool started = false) {
        if (!started)
            press("runBtn");
        ASSERT_TRUE(waitFor([this] { return lit(RunLed::Complete) && !lit(RunLed::Run); }, 60000))
            << state() << controlLog();
        // The door opened at the surface: the run screen offers Main Menu, which saves the run.
        atTheChamber(true);
        ASSERT_TRUE(waitFor(
            [this] {
                if (!form().runPanelShown())
                    return true;
                if (view().buttons[static_cast<int>(RunButton::MainMenu)].visible)
                    press("btn_MainMenu");
                return false;
            },
            10000))
            << state() << controlLog();
        atTheChamber(false);
    }
    // Run time until `seconds`, answering what comes up.
    void runUntil(std::int64_t seconds) {
        ASSERT_TRUE(waitFor([&] { return runSeconds() >= seconds; }, 60000))
            << view().elapsedClock << "\n"
            << controlLog();
    }

    std::int64_t count(const std::string& sql, const std::vector<store::SqlValue>& v = {}) {
        return dm.db().scalar(sql, v)->asInt();
    }
    std::vector<control::RunRecord> runFile(const std::string& name) {
        return control::ParseRunRecords(quorvel::test::readTextFile(folder + "/" + name));
    }
    std::vector<std::string> eventCodes() {
        std::vector<std::string> out;
        for (const auto& r : runFile("PTGV.txt"))
            if (r.text != "AT") // progress entries at the print interval
                out.push_back(r.text);
        return out;
    }
    // The run's archived five-second samples (RunData/<year>.<month>/rundata<run>.txt).
    std::vector<control::RunRecord> archivedSamples(int run) {
        const std::string name = "rundata" + std::to_string(run) + ".txt";
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder + "/RunData", ec))
            if (e.path().filename() == name)
                return control::ParseRunRecords(quorvel::test::readTextFile(e.path().string()));
        return {};
    }

    // What a saved treatment leaves: one Runs row of its user, its patient, its events once in
    // the database and in the run file, and its samples (the run's file in the run's unit, the
    // archive in ata) up to the Short Demo's 1.5 ata, read 0.05 psi high with noise, and back to
    // the surface.
    void expectSaved(int run, std::int64_t user, int patient, PressureScale unit) {
        SCOPED_TRACE("run " + std::to_string(run));
        EXPECT_EQ(count("SELECT COUNT(*) FROM Runs WHERE RunNumber = ?", {run}), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM Runs WHERE RunNumber = ? AND CreatorID = ? AND "
                        "ExecutionTime IS NOT NULL",
                        {run, user}),
                  1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM Run_Trainees WHERE RunNumber = ? AND "
                        "TraineeNumber = ? AND isAttendant = 0",
                        {run, patient}),
                  1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM Run_Trainees WHERE RunNumber = ?", {run}), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?", {run}),
                  static_cast<std::int64_t>(runFile("PTGV.txt").size()));
        EXPECT_EQ(
            count("SELECT COUNT(*) FROM PTGV WHERE RunNumber = ? AND Explanation = 'EOC'", {run}),
            1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM Run_Alarms WHERE RunNumber = ? AND Explanation IN "
                        "('DEVTN', 'LOWP', 'HIGP')",
                        {run}),
                  0);
        const auto inAta = [](PressureScale from, const std::vector<control::RunRecord>& samples) {
            double highest = -1e9;
            for (const auto& s : samples)
                highest = std::max(highest, std::stod(s.value));
            return std::pair{ConvertPressure(from, kAta, highest),
                             ConvertPressure(from, kAta, std::stod(samples.back().value))};
        };
        const auto archived = archivedSamples(run);
        const auto samples = runFile("rundata.txt");
        ASSERT_GT(archived.size(), 20u);
        EXPECT_EQ(archived.size(), samples.size());
        for (const auto& [top, last] : {inAta(kAta, archived), inAta(unit, samples)}) {
            EXPECT_NEAR(top, kHoldAta, 0.05);
            EXPECT_LT(last, 1.05);
        }
    }

    quorvel::test::TempDir dir;
    std::string folder = dir.file("site");
    std::string socket = dir.file("run/control.socket");
    std::string log = dir.file("control.log");
    std::vector<std::string> env;
    std::string chamberFile = dir.file("chamber");
    std::vector<std::string> doorLines;
    std::string pressureInput;
    pid_t pid = -1;
    SystemClock clock;
    store::TDataModules dm{folder};
    SiteStartupResult started;
    std::unique_ptr<ConsoleProgram> console;
    std::vector<std::string> messages;
};

TEST_F(ConsoleDayThroughControl, AnOperatorsDay) {
    constexpr int kBenRights = people::kPatientDataRight | people::kPreviousRunsRight;
    const std::int64_t anna = addUser("ANNA", people::kAllRightBits);
    const std::int64_t ben = addUser("BEN", kBenRights);
    const std::int64_t carl = addUser("CARL", people::kOpenRunRight);
    startConsole();
    ASSERT_TRUE(console->remote().attached()) << console->remote().problem() << controlLog();
    logIn("ANNA");
    ASSERT_EQ(view().session.pressureScale, StoredPressureScale(kAta));

    // The first treatment: a note at Open and one during the run.
    open("DOE JANE", "first of the day");
    const int run1 = view().session.runNumber;
    press("runBtn");
    runUntil(200);
    TF_NoteDialog::setAutoAnswer([](TF_NoteDialog& d) {
        d.noteBox()->setText("patient comfortable");
        return true;
    });
    press("tagBtn");
    treat(true);
    expectSaved(run1, anna, 1, kAta);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Tags WHERE RunNumber = ? AND Explanation IN "
                    "('first of the day', 'patient comfortable')",
                    {run1}),
              2);

    // The display unit changed on the configuration screen over the board the control lends.
    {
        auto lent = LentBoard::borrow(
            console->remote(), {folder, dm, clock, started.settings, static_cast<int>(anna)});
        ASSERT_TRUE(lent) << controlLog();
        app::StationConfiguration running(lent->station());
        ConfigurationContext context{dm,
                                     console->users(),
                                     running,
                                     lent->io(),
                                     lent->station().chamber(),
                                     lent->station().engine(),
                                     clock,
                                     SitePaths(folder).configurationFile(),
                                     started.secrets.databaseKey,
                                     ConfigurationScreenValuesFrom(started.settings),
                                     started.settings.systemType,
                                     static_cast<double>(started.settings.defaultVent),
                                     [](const control::FlowTable&) {}};
        TF_ConfigurationForm screen(context);
        screen.prepare();
        screen.tabs()->setCurrentWidget(screen.visibleTab("Scales"));
        auto* psi = screen.findChild<QRadioButton*>(
            QString("rb_Pressure%1").arg(StoredPressureScale(kPsi)));
        ASSERT_NE(psi, nullptr);
        psi->click();
        auto* apply = screen.findChild<QPushButton*>("btn_Apply");
        ASSERT_TRUE(apply && apply->isEnabled());
        apply->click();
        screen.endProcedures();
    }
    ASSERT_TRUE(console->remote().attached()) << controlLog();
    EXPECT_EQ(view().session.pressureScale, StoredPressureScale(kPsi));
    auto* unit = form().findChild<QGroupBox*>("gb_ChamberPressure")->findChild<QLabel*>();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->text(), "psi");

    // The second treatment, in psi, ended early with END Rx at the hold.
    open("ROE RICHARD");
    const int run2 = view().session.runNumber;
    EXPECT_EQ(run2, run1 + 1);
    press("runBtn");
    runUntil(150);
    press("abortBtn");
    treat(true);
    expectSaved(run2, anna, 2, kPsi);
    const auto codes = eventCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "ENDRx"), 1);
    EXPECT_LT(archivedSamples(run2).size(), archivedSamples(run1).size());

    // The third, whole.
    open("POE ANNA");
    const int run3 = view().session.runNumber;
    treat();
    expectSaved(run3, anna, 3, kPsi);

    // An Open left through Main Menu: nothing saved, its number the next run's.
    open("DOE JANE");
    const int left = view().session.runNumber;
    EXPECT_EQ(left, run3 + 1);
    press("btn_MainMenu");
    ASSERT_TRUE(waitFor([this] { return !form().runPanelShown(); }, 5000));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Runs WHERE RunNumber = ?", {left}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Runs"), 3);
    EXPECT_TRUE(archivedSamples(left).empty());

    // Log-out; Ben, who opens no runs: his screen offers no Open, and what is sent anyway in his
    // name the control refuses, its reason shown.
    press("btn_LogOut");
    logIn("BEN");
    EXPECT_FALSE(form().findChild<QPushButton*>("btn_Open")->isEnabled());
    messages.clear();
    TF_RunInformationForm::setAutoAnswer([](TF_RunInformationForm& f) {
        f.availableList()->setCurrentRow(0);
        f.addSelected();
        return f.okButton()->isEnabled();
    });
    console->remote().actionOpen();
    EXPECT_EQ(messages,
              std::vector<std::string>{"Access Denied / You do not have the right to do this."});
    EXPECT_FALSE(form().runPanelShown());
    EXPECT_FALSE(view().session.open);

    // Carl, with the Open right alone, treats one more patient, in psi.
    press("btn_LogOut");
    logIn("CARL");
    open("DOE JANE");
    const int run4 = view().session.runNumber;
    EXPECT_EQ(run4, left);
    treat();
    expectSaved(run4, carl, 1, kPsi);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Runs"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Runs WHERE CreatorID = ?", {ben}), 0);
    EXPECT_EQ(messages.size(), 1u) << messages.back();
}

// The faults of a day: the console goes in the middle of a run and a new one comes up on it; then
// the control is killed and started again, takes the run up, and the console attached to it
// follows without a log-in; the run goes to its end and is saved once, whole.
TEST_F(ConsoleDayThroughControl, TheConsoleAndThenTheControlLostInTheMiddleOfARun) {
    const std::int64_t anna = addUser("ANNA", people::kAllRightBits);
    startConsole();
    ASSERT_TRUE(console->remote().attached()) << console->remote().problem() << controlLog();
    logIn("ANNA");
    open("ROE RICHARD");
    const int run = view().session.runNumber;
    press("runBtn");
    runUntil(60);

    // A new console attaches to the live run: its screen, in the run's user's name, no log-in.
    startConsole();
    ASSERT_TRUE(console->remote().attached()) << console->remote().problem() << controlLog();
    EXPECT_FALSE(console->shell().loginForm().isVisible());
    EXPECT_TRUE(form().isVisible());
    EXPECT_TRUE(form().runPanelShown());
    ASSERT_TRUE(console->remote().openedSessionUser());
    EXPECT_EQ(*console->remote().openedSessionUser(), anna);
    EXPECT_EQ(form().led(RunLed::Run)->state(), LedIndicator::State::On);
    const int points = form().chart()->runPointCount();
    EXPECT_GE(points, 3);

    // At the hold the control is killed. The chamber keeps its pressure while the control is
    // away; its restart takes the run up.
    runUntil(150);
    EXPECT_GT(form().chart()->runPointCount(), points);
    const auto unit = static_cast<PressureScale>(view().session.pressureScale);
    const double heldPsi =
        ConvertPressure(unit, kPsi, std::stod(view().chamberPressureText)) - 0.05;
    EXPECT_NEAR(heldPsi, kHoldPsi, 0.5);
    const auto before = eventCodes();
    EXPECT_EQ(stopControl(SIGKILL), 128 + SIGKILL);
    follow(500);
    setEnv("QUORVEL_MODEL_START_PSIG", std::to_string(heldPsi));
    startControl();
    ASSERT_TRUE(
        waitFor([this] { return console->remote().attached() && view().session.restored; }, 20000))
        << controlLog();
    EXPECT_NE(controlLog().find("an interrupted run was restored"), std::string::npos)
        << controlLog();
    EXPECT_FALSE(console->shell().loginForm().isVisible()) << "no log-in asked for";
    EXPECT_TRUE(form().runPanelShown());
    EXPECT_EQ(view().session.runNumber, run);
    // The power-return notice was answered (waitFor answers what comes up); the restored run is
    // in manual control until the operator takes automatic back.
    ASSERT_TRUE(waitFor([this] { return view().session.powerReturnNotice.empty(); }, 5000));
    auto* autoManual = form().runButton(RunButton::AutoManual);
    ASSERT_TRUE(waitFor([autoManual] { return autoManual->isChecked(); }, 5000));
    press("btn_AutoManual");
    follow(500);
    EXPECT_FALSE(autoManual->isChecked());

    treat(true);
    // The restored session ended with its run: the next one needs a log-in.
    EXPECT_TRUE(console->shell().loginForm().isVisible());
    expectSaved(run, anna, 2, kAta);
    const auto after = eventCodes();
    ASSERT_GE(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()))
        << "the records from before the kill are kept, in order";
    const auto samples = archivedSamples(run);
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(),
                            [](const control::RunRecord& r) { return r.time == "0"; }),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Runs"), 1);
}

// The board fails in the middle of a run: the console shows the failure and sounds the alarm; the
// operator's answer makes the outputs safe and ends the control, as it switches a console's
// computer off. Started again on the repaired board, the control takes the run up.
TEST_F(ConsoleDayThroughControl, ABoardThatFailsDuringARun) {
    const std::int64_t anna = addUser("ANNA", people::kAllRightBits);
    startConsole();
    ASSERT_TRUE(console->remote().attached()) << console->remote().problem() << controlLog();
    logIn("ANNA");
    open("POE ANNA");
    const int run = view().session.runNumber;
    press("runBtn");
    runUntil(150);
    const double heldPsi =
        ConvertPressure(kAta, kPsi, std::stod(view().chamberPressureText)) - 0.05;

    atTheChamber(false, "read-error:" + pressureInput);
    QPointer<QDialog> failure;
    QElapsedTimer waited;
    waited.start();
    while (!failure && waited.elapsed() < 10000) {
        follow(100);
        failure = form().findChild<QDialog*>("F_IOFailure");
        if (failure && !failure->isVisible())
            failure = nullptr;
    }
    ASSERT_TRUE(failure) << state() << controlLog();
    EXPECT_TRUE(view().notice(control::Notice::IOFailure));
    EXPECT_TRUE(form().alarmSoundPlaying());
    EXPECT_TRUE(form().runPanelShown());

    failure->findChild<QPushButton*>("btn_0")->click();
    const auto ended = quorvel::test::waitForExit(pid, 10000);
    ASSERT_TRUE(ended) << controlLog();
    EXPECT_EQ(*ended, 0) << controlLog();
    pid = -1;
    follow(500);
    EXPECT_FALSE(console->remote().attached());

    // The board repaired, the chamber where it was: the control takes the run up.
    atTheChamber(false);
    setEnv("QUORVEL_MODEL_START_PSIG", std::to_string(heldPsi));
    startControl();
    ASSERT_TRUE(
        waitFor([this] { return console->remote().attached() && view().session.restored; }, 20000))
        << controlLog();
    EXPECT_EQ(view().session.runNumber, run);
    ASSERT_TRUE(waitFor([this] { return view().session.powerReturnNotice.empty(); }, 5000));
    auto* autoManual = form().runButton(RunButton::AutoManual);
    ASSERT_TRUE(waitFor([autoManual] { return autoManual->isChecked(); }, 5000));
    press("btn_AutoManual");
    treat(true);
    expectSaved(run, anna, 3, kAta);
}

} // namespace
} // namespace quorvel::ui
