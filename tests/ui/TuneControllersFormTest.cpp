// The Tune Controllers screen over a small chamber of its own, one test second per timer call:
// the chart follows the test, Abort and closing the screen leave the outputs at rest with the
// present gains, and PID_Configuration changes only through "Write Gains".
#include "UiTestSupport.h"
#include "store/Schema.h"
#include "store/SqlDatabase.h"
#include "support/TempDir.h"
#include "ui/configuration/TF_TuneControllersForm.h"
#include "ui/shell/LanguageChange.h"

#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quorvel::ui {
namespace {

using Phase = control::ControllerTuning::Phase;

// Gas in with the compression opening, out with the vent opening and the pressure; valves that
// follow their command with a lag.
struct Chamber final : control::TuningPlant {
    // p is the pressure in psi, starting at 0.05; comp and vent are the present valve openings,
    // which trail compCmd and ventCmd, the last commands set through setCompValve and
    // setVentValve.
    double p = 0.05, comp = 0, vent = 0, compCmd = 0, ventCmd = 0;
    bool idle = false;
    void prepareOutputs() override { idle = false; }
    // The rest state the Abort cases check: compression commanded to 0 and vent to 50. idle stays
    // true until prepareOutputs clears it on the next start.
    void idleOutputs() override {
        idle = true;
        compCmd = 0;
        ventCmd = 50;
    }
    bool doorOpen() override { return false; }
    bool boardOk() override { return true; }
    double pressurePsi() override { return p; }
    double rangeMinPsi() override { return 0; }
    double rangeMaxPsi() override { return 50; }
    void setCompValve(double v) override { compCmd = v; }
    void setVentValve(double v) override { ventCmd = v; }
    // One test second as ten steps of 0.1. Each step moves each valve 10% of the way to its
    // command, then moves the pressure by inflow 0.005·comp minus outflow 0.0007·vent·sqrt(p+1),
    // times 0.1. Example: with both valves at 0 and compCmd 100, the first step gives comp 10 and
    // raises p by 0.005·10·0.1 = 0.005. The clamp keeps p from going below zero.
    void second() {
        for (int i = 0; i < 10; ++i) {
            comp += (compCmd - comp) * 0.1;
            vent += (ventCmd - vent) * 0.1;
            p += (0.005 * comp - 0.0007 * vent * std::sqrt(std::max(p, 0.0) + 1)) * 0.1;
            p = std::max(p, 0.0);
        }
    }
};

// A database with the gains in force, open before the screen reads them.
struct GainsDatabase : store::Database {
    // The inserted row holds the same six values as the fixture's present gains, so later
    // comparisons against present mean "unchanged".
    explicit GainsDatabase(const std::string& file) {
        open(file, "k", Mode::CreateIfMissing);
        store::CreateSchema(*this);
        exec("INSERT INTO PID_Configuration (Comp_P, Comp_I, Comp_D, Vent_P, Vent_I, Vent_D) "
             "VALUES (450, 0.1, 0.5, 800, 0.1, 0)");
    }
};

class TuneControllersFormTest : public ::testing::Test, public test::UiFixture {
protected:
    // The lambda runs chamber.second(), so each tmr_TuneTimer call in these tests advances the
    // chamber by one second.
    TuneControllersFormTest() {
        form.setBeforeTick([this] { chamber.second(); });
    }
    // A missing child records a non-fatal failure that names it, and the caller still gets the
    // null pointer.
    template <class T> T* child(const char* name) {
        T* c = form.findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Series are taken by their index in cht_Tune's chart. The tests read index 0 as the pressure
    // line and index 1 as the compression output.
    QLineSeries* series(int i) {
        return qobject_cast<QLineSeries*>(child<QChartView>("cht_Tune")->chart()->series().at(i));
    }
    // Only the three running phases count as testing; Done, Aborted and every other phase count as
    // stopped.
    bool testing() const {
        const Phase p = form.tuning().phase();
        return p == Phase::Pressurizing || p == Phase::CompressionTest || p == Phase::VentTest;
    }
    // Stops early once the test leaves the running phases, so seconds(3600) is an upper bound and
    // not a count. Callers check the phase afterwards.
    void seconds(int n) {
        for (int i = 0; i < n && testing(); ++i)
            form.tmr_TuneTimer();
    }
    // Reads the gains from the database and not from the form, so it sees only what has reached
    // PID_Configuration.
    control::PidGains stored() {
        control::PidGains g;
        EXPECT_TRUE(control::ReadPidGains(db, g));
        return g;
    }
    // Fixed order compP, compI, compD, ventP, ventI, ventD: the same order as the inserted columns
    // and the six table rows.
    static std::vector<double> values(const control::PidGains& g) {
        return {g.compP, g.compI, g.compD, g.ventP, g.ventI, g.ventD};
    }
    // One text per table row. A row with no item gives an empty QString, which is how the aborted
    // cases compare column 1 to six empty strings.
    std::vector<QString> column(int c) {
        auto* table = child<QTableWidget>("sg_Gains");
        std::vector<QString> texts;
        texts.reserve(static_cast<size_t>(table->rowCount()));
        for (int r = 0; r < table->rowCount(); ++r)
            texts.push_back(table->item(r, c) ? table->item(r, c)->text() : QString());
        return texts;
    }
    // Uses 'g' with 4 significant digits, so 450 gives "450" and 0.1 gives "0.1". The table's
    // cells must match this exact formatting for the equality checks to hold.
    static std::vector<QString> texts(const control::PidGains& g) {
        std::vector<QString> t;
        for (double v : values(g))
            t.push_back(QString::number(v, 'g', 4));
        return t;
    }

    // Declaration order matters. dir comes before db so the file path exists. db and chamber come
    // before form, which takes both, so the gains row is in place when the form is built, and the
    // form is destroyed first.
    quorvel::test::TempDir dir;
    GainsDatabase db{dir.file("ostrel.mdb")};
    Chamber chamber;
    TF_TuneControllersForm form{chamber, db};
    const control::PidGains present{450, 0.1, 0.5, 800, 0.1, 0};
};

TEST_F(TuneControllersFormTest, TheChartFollowsTheTestAndTheTableComparesTheGains) {
    EXPECT_EQ(column(0), texts(present));
    // Start must put the tuning into a running phase. Otherwise the assertion prints the tuning's
    // error.
    child<QPushButton>("btn_Start")->click();
    ASSERT_TRUE(testing()) << form.tuning().error();
    EXPECT_FALSE(child<QPushButton>("btn_Start")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btn_Abort")->isEnabled());
    // Write Gains stays disabled while the test runs, so no gains can be written before the test
    // has proposed any.
    EXPECT_FALSE(child<QPushButton>("btn_WriteGains")->isEnabled());

    // A point a second on each line; the pressure climbs towards the test pressure with the
    // compression valve open.
    seconds(60);
    // Sixty timer calls give exactly sixty points on each of the three lines: one point per call.
    ASSERT_EQ(series(0)->count(), 60);
    EXPECT_EQ(series(1)->count(), 60);
    EXPECT_EQ(series(2)->count(), 60);
    // The 60th pressure point must be more than 1 psi above the first. With the compression valve
    // opening, the chamber pressure rises that much in a minute.
    EXPECT_GT(series(0)->at(59).y(), series(0)->at(0).y() + 1);
    EXPECT_DOUBLE_EQ(series(1)->at(59).y(), form.tuning().compOutput());
    EXPECT_GT(form.tuning().compOutput(), 0);
    EXPECT_EQ(child<QLabel>("lbl_Phase")->text(), "Reaching the test pressure");

    seconds(3600);
    // Up to an hour of calls must reach Done, and the outputs must then be at rest.
    ASSERT_EQ(form.tuning().phase(), Phase::Done) << form.tuning().error();
    EXPECT_TRUE(chamber.idle);
    EXPECT_EQ(child<QLabel>("lbl_Phase")->text(), "Test complete");
    // Column 0 keeps the present gains and column 1 shows the proposed ones. The inequality makes
    // sure the two columns really differ, and the stored gains stay untouched until Write Gains is
    // pressed.
    EXPECT_EQ(column(0), texts(present));
    EXPECT_EQ(column(1), texts(form.tuning().proposed()));
    EXPECT_NE(column(1), column(0));
    EXPECT_TRUE(child<QPushButton>("btn_WriteGains")->isEnabled());
    EXPECT_EQ(values(stored()), values(present));

    // The headers and the state follow a language change.
    dictionary.spanish = {
        {"Present", "Actual"}, {"Measured", "Medida"}, {"Test complete", "Prueba completa"}};
    // From language 0 to 3, which FakeDictionary serves from its spanish map. refreshTexts then
    // re-reads the headers and the phase label.
    ChangeLanguage(0, 3);
    form.refreshTexts();
    EXPECT_EQ(child<QTableWidget>("sg_Gains")->horizontalHeaderItem(0)->text(), "Actual");
    EXPECT_EQ(child<QTableWidget>("sg_Gains")->horizontalHeaderItem(1)->text(), "Medida");
    EXPECT_EQ(child<QLabel>("lbl_Phase")->text(), "Prueba completa");
}

TEST_F(TuneControllersFormTest, OnlyWriteGainsChangesTheStoredGains) {
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "written" : "refused");
        // Resets the stored gains at the start of each pass, so both passes begin from the present
        // gains.
        db.exec("UPDATE PID_Configuration SET Comp_P = 450, Comp_I = 0.1, Comp_D = 0.5, "
                "Vent_P = 800, Vent_I = 0.1, Vent_D = 0");
        // A fresh chamber puts the pressure and valves back at their starting values before the
        // second run.
        chamber = Chamber{};
        child<QPushButton>("btn_Start")->click();
        seconds(3600);
        ASSERT_EQ(form.tuning().phase(), Phase::Done) << form.tuning().error();
        if (confirmed)
            child<QPushButton>("btn_WriteGains")->click();
        form.close();
        // written() is true only in the pass that clicked Write Gains; closing the form alone
        // writes nothing.
        EXPECT_EQ(form.written(), confirmed);
        EXPECT_EQ(values(stored()), values(confirmed ? form.tuning().proposed() : present));
        // Written once: the button does not write again.
        if (confirmed) {
            EXPECT_FALSE(child<QPushButton>("btn_WriteGains")->isEnabled());
        }
    }
}

// A write the database refuses (here the table; the audit trail refuses the same way) leaves
// the present gains, says so, and can be tried again.
TEST_F(TuneControllersFormTest, ARefusedWriteKeepsThePresentGainsAndCanBeTriedAgain) {
    child<QPushButton>("btn_Start")->click();
    seconds(3600);
    ASSERT_EQ(form.tuning().phase(), Phase::Done) << form.tuning().error();
    // A BEFORE UPDATE trigger that raises ABORT makes every update of PID_Configuration fail,
    // which stands for a refused write.
    db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON PID_Configuration BEGIN "
            "SELECT RAISE(ABORT, 'the disk is full'); END");
    child<QPushButton>("btn_WriteGains")->click();
    EXPECT_FALSE(form.written());
    EXPECT_EQ(values(stored()), values(present));
    EXPECT_TRUE(child<QLabel>("lbl_Message")->text().contains("could not be written"));
    // After the failure, Write Gains stays enabled so the same proposed gains can be written
    // again.
    EXPECT_TRUE(child<QPushButton>("btn_WriteGains")->isEnabled());
    // With the trigger gone, the second click writes the gains and written() turns true.
    db.exec("DROP TRIGGER refuse");
    child<QPushButton>("btn_WriteGains")->click();
    EXPECT_TRUE(form.written());
    EXPECT_EQ(values(stored()), values(form.tuning().proposed()));
}

TEST_F(TuneControllersFormTest, AbortAndClosingLeaveTheOutputsAtRestAndThePresentGains) {
    // Each case pairs a way of stopping with the phase in which it stops the test.
    struct Case {
        const char* name;
        void (*stop)(TF_TuneControllersForm&);
        Phase during; // stopped ten seconds into this phase
    };
    const auto abort = [](TF_TuneControllersForm& f) {
        f.findChild<QPushButton*>("btn_Abort")->click();
    };
    const Case cases[] = {
        {"Abort while pressurizing", abort, Phase::Pressurizing},
        {"Abort in the compression valve's test", abort, Phase::CompressionTest},
        {"closing the screen in the vent valve's test",
         [](TF_TuneControllersForm& f) { f.close(); }, Phase::VentTest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chamber = Chamber{};
        form.show();
        child<QPushButton>("btn_Start")->click();
        // Runs up to an hour of calls until the case's phase begins. The loop ends early if the
        // test stops running first.
        for (int i = 0; i < 3600 && testing() && form.tuning().phase() != c.during; ++i)
            form.tmr_TuneTimer();
        // Ten more seconds into that phase, so the stop happens mid-phase and not at its first
        // tick.
        seconds(10);
        ASSERT_EQ(form.tuning().phase(), c.during);
        // Keeps the point count at the moment of stopping, so the late timer call below can be
        // checked for adding none.
        const int points = series(0)->count();
        c.stop(form);
        // Both Abort and close must end in Aborted, with the valves at the rest commands from
        // idleOutputs, an empty proposed column and Start enabled again.
        EXPECT_EQ(form.tuning().phase(), Phase::Aborted);
        EXPECT_TRUE(chamber.idle);
        EXPECT_EQ(chamber.compCmd, 0);
        EXPECT_EQ(chamber.ventCmd, 50);
        EXPECT_TRUE(child<QLabel>("lbl_Message")->text().contains("The present gains stay."));
        EXPECT_EQ(column(1), std::vector<QString>(6));
        EXPECT_FALSE(child<QPushButton>("btn_WriteGains")->isEnabled());
        EXPECT_TRUE(child<QPushButton>("btn_Start")->isEnabled());
        // The test stays stopped: a late timer call moves neither the chart nor a valve.
        form.tmr_TuneTimer();
        EXPECT_TRUE(chamber.idle);
        // The stored gains are still the present ones after every kind of stop.
        EXPECT_EQ(values(stored()), values(present));
        EXPECT_EQ(series(0)->count(), points);
    }
}

} // namespace
} // namespace quorvel::ui
