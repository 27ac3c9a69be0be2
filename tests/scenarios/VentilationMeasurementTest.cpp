// The ventilation table measured on the chamber model, from "YES" to "Lookup Table Calibration
// Complete": a test flowmeter reads the flow out of the vent from the model's own vent opening and
// pressure, and the operator steps the vent until it reads each row's flow. The measured table
// must look like a chamber's (openings grow with flow and shrink with pressure), reach the
// database, and be the table the engine then runs on.
#include "app/VentilationMeasurement.h"
#include "ConsoleRig.h"
#include "app/ChannelCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace quorvel {
namespace {

using control::MeasureFlowTable;
using test::chamberModel;

double model(const char* key) {
    double (*get)(const char*) = nullptr;
    chamberModel().resolve("chamber_model_get", get);
    return get(key);
}

// An orifice flowmeter on the vent line: litres per minute from the model's vent opening and
// chamber pressure, by the model's own flow law.
double flowmeterLitresPerMinute() {
    const double p = std::max(model("pressure_psig"), 0.0);
    const double pAbs = p + model("ambient_psia");
    constexpr double kMeterScale = 5.0;
    return kMeterScale * model("vent_k") * model("vent_opening") * std::sqrt(p * pAbs);
}

struct RecordingView final : control::FlowMeasureView {
    int asked = 0;
    std::vector<std::string> shown;
    std::vector<int> flows;
    bool adjusting = false;
    bool waiting = false;
    void askToStart() override { ++asked; }
    void showError(const std::string& t, const std::string& x) override {
        shown.push_back("error:" + t + "|" + x);
    }
    void showInfo(const std::string& t, const std::string& x) override {
        shown.push_back("info:" + t + "|" + x);
    }
    void showWait(const std::string& t, const std::string& x, bool) override {
        waiting = true;
        shown.push_back("wait:" + t + "|" + x);
    }
    void closeWait() override { waiting = false; }
    void showAdjustment(int flow) override {
        adjusting = true;
        flows.push_back(flow);
    }
    void hideAdjustment() override { adjusting = false; }
};

TEST(VentilationMeasurement, RunsToCompletionOnTheChamberModel) {
    test::ConsoleSite site;
    test::ConsoleStart start(site);
    // The door locked (DI_DoorLocked reads 0), then a 130 l/min first row as on an Orvik site.
    start.board->setInput("DI_DoorLocked", false);
    control::EngineSettings e = start.engine->settings();
    e.Ventlow = 130;
    start.engine->setSettings(e);
    const control::FlowTable before = start.settings.flowTable;

    RecordingView view;
    app::VentilationMeasurement m(
        start.board->io(), *start.engine, start.dm.db(), view,
        [&](const control::FlowTable& t) { start.station->setFlowTable(t); });
    const auto second = [&] {
        start.board->advance(1000);
        site.clock.advanceMs(0);
        m.tick();
    };
    ASSERT_TRUE(m.start());
    EXPECT_EQ(view.asked, 1);
    m.answerStart(true);
    ASSERT_EQ(m.procedure().state(), MeasureFlowTable::State::Pressurizing);

    int confirmed = 0;
    for (int s = 0; s < 40000 && m.active(); ++s) {
        second();
        if (m.procedure().state() != MeasureFlowTable::State::Adjusting)
            continue;
        // The operator: coarse steps while far off, fine steps near, OK when the meter holds the
        // row's flow.
        const int target = view.flows.back();
        const double flow = flowmeterLitresPerMinute();
        const double off = flow - target;
        if (std::fabs(off) <= 2.0 &&
            std::fabs(model("vent_opening") * 100 - m.ventValve()) < 0.05) {
            m.confirmFlow();
            ++confirmed;
            continue;
        }
        const double step =
            std::fabs(off) > 15 ? MeasureFlowTable::kCoarseStep : MeasureFlowTable::kFineStep;
        for (int press = 0; press < (std::fabs(off) > 40 ? 4 : 1); ++press)
            m.adjustVent(off < 0 ? step : -step);
    }
    ASSERT_FALSE(m.active()) << "the measurement did not finish: state "
                             << static_cast<int>(m.procedure().state()) << " column "
                             << m.procedure().column() << " row " << m.procedure().row()
                             << " confirmed " << confirmed << " psi " << model("pressure_psig")
                             << " vent " << m.ventValve() << " flow " << flowmeterLitresPerMinute()
                             << " target " << m.procedure().targetPercent();
    ASSERT_TRUE(m.completed());
    ASSERT_FALSE(view.shown.empty());
    EXPECT_EQ(view.shown.back(),
              "info:Lookup Table Calibration Complete|Lookup Table Calibration Complete");
    // Thirteen columns (the model's transducer reaches 50 psi) of the rows from 130 l/min.
    const int firstRow = control::FlowTable::rowForFlow(130);
    EXPECT_EQ(confirmed, 13 * (control::FlowTable::kMeasuredRows - firstRow + 1));

    const control::FlowTable& t = m.table();
    for (int c = 1; c <= control::FlowTable::kColumns; ++c) {
        for (int r = 1; r < firstRow; ++r)
            EXPECT_EQ(t.stored(r, c), before.stored(r, c)) << "rows below Ventlow keep theirs";
        for (int r = firstRow + 1; r <= control::FlowTable::kMeasuredRows; ++r)
            EXPECT_GT(t.stored(r, c), t.stored(r - 1, c)) << "row " << r << " column " << c;
        if (c > 1) {
            for (int r = firstRow; r <= control::FlowTable::kMeasuredRows; ++r)
                EXPECT_LT(t.stored(r, c), t.stored(r, c - 1)) << "row " << r << " column " << c;
        }
        EXPECT_EQ(t.columnPressure(c), before.columnPressure(c)) << "the pressure row stays";
    }

    // In the database, and what the engine now turns a flow into.
    control::FlowTable stored;
    ASSERT_TRUE(control::LoadFlowTable(start.dm.db(), stored));
    for (int c = 1; c <= control::FlowTable::kColumns; ++c)
        for (int r = 0; r <= control::FlowTable::kMeasuredRows; ++r)
            EXPECT_DOUBLE_EQ(stored.stored(r, c), t.stored(r, c));
    const double at15 = 15.5;
    EXPECT_DOUBLE_EQ(start.station->settings().flowTable.VentForFlow(250, 0, at15),
                     t.VentForFlow(250, 0, at15));
    EXPECT_NE(t.VentForFlow(250, 0, at15), before.VentForFlow(250, 0, at15));
    // The chamber vented and the vent is back at rest.
    EXPECT_LT(model("pressure_psig"), 0.2);
    EXPECT_NEAR(start.board->io().ventValveOutput(), e.DefaultVent, 1e-9);
}

TEST(VentilationMeasurement, AnOpenDoorKeepsAskingAndNoEndsWithoutATouch) {
    test::ConsoleSite site;
    test::ConsoleStart start(site);
    start.board->setInput("DI_DoorLocked", true); // not locked
    RecordingView view;
    app::VentilationMeasurement m(
        start.board->io(), *start.engine, start.dm.db(), view,
        [&](const control::FlowTable& t) { start.station->setFlowTable(t); });
    start.board->advance(1000);
    ASSERT_TRUE(m.start());
    m.answerStart(true);
    EXPECT_EQ(view.asked, 2);
    ASSERT_EQ(view.shown.size(), 1u);
    EXPECT_EQ(view.shown[0], "error:Check Door|Door is not closed. You cannot run a profile!");
    m.answerStart(false);
    EXPECT_FALSE(m.active());
    EXPECT_FALSE(m.completed());
}

// On the chamber model: the measurement is left at each of its steps (the start question, the
// pressurizing wait, the adjustment) by the technician or by the chamber (END Rx, the door), and
// each time the chamber vents back to the surface with the table as it was.
TEST(VentilationMeasurement, EveryStepEndsAndTheChamberVents) {
    test::ConsoleSite site;
    test::ConsoleStart start(site);
    start.board->setInput("DI_DoorLocked", false);
    const control::FlowTable before = start.settings.flowTable;
    RecordingView view;
    app::VentilationMeasurement m(
        start.board->io(), *start.engine, start.dm.db(), view,
        [&](const control::FlowTable& t) { start.station->setFlowTable(t); });
    const auto second = [&] {
        start.board->advance(1000);
        site.clock.advanceMs(0);
        m.tick();
    };
    using State = MeasureFlowTable::State;
    struct Case {
        const char* what;
        State at;
        std::function<void()> leave;
        std::string error; // shown when the chamber ends it
        std::function<void()> after = [] {};
    };
    const Case cases[] = {
        {"screen closed at the question", State::AskingToStart, [&] { m.end(); }, ""},
        {"Abort while pressurizing", State::Pressurizing, [&] { m.abort(); }, ""},
        {"screen closed while adjusting", State::Adjusting, [&] { m.end(); }, ""},
        {"END Rx while pressurizing", State::Pressurizing,
         [&] { start.board->setInput("DI_EndTreatment", false); }, "The END Rx button was pressed.",
         [&] { start.board->setInput("DI_EndTreatment", true); }},
        {"door opened while adjusting", State::Adjusting,
         [&] { start.board->setInput("DI_DoorLocked", true); }, MeasureFlowTable::kDoorText,
         [&] { start.board->setInput("DI_DoorLocked", false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.shown.clear();
        ASSERT_TRUE(m.start());
        if (c.at != State::AskingToStart) {
            m.answerStart(true);
            for (int s = 0; s < 30; ++s)
                second();
            for (int s = 0; s < 1200 && m.procedure().state() != c.at; ++s)
                second();
        }
        ASSERT_EQ(m.procedure().state(), c.at);
        c.leave();
        second();
        if (!c.error.empty()) {
            EXPECT_EQ(view.shown.back(), "error:Ventilation|" + c.error);
        }
        for (int s = 0; s < 1200 && m.active(); ++s)
            second();
        EXPECT_FALSE(m.active());
        EXPECT_FALSE(m.completed());
        EXPECT_LT(model("pressure_psig"), 0.3);
        c.after();
        control::FlowTable stored;
        ASSERT_TRUE(control::LoadFlowTable(start.dm.db(), stored));
        EXPECT_DOUBLE_EQ(stored.stored(5, 2), before.stored(5, 2));
    }
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The service screens' hand-driven outputs on the chamber model: a test voltage opens the model's
// valve and moves its pressure; the outputs at rest close the compression valve again.
TEST(ServiceOutputsOnTheChamberModel, ATestVoltageMovesTheChamber) {
    test::ConsoleSite site;
    test::ConsoleStart start(site);
    io::T_IOSystem& io = start.board->system();
    start.engine->PrepareRunOutputs();
    const int comp = io.CompValveSlot();
    const double startPsi = model("pressure_psig");
    ASSERT_TRUE(app::TestOutputVoltage(io, comp, io.AnalogOutput(comp).Max_Voltage, false));
    // The model moves over a span with the outputs written at its start: one cycle writes them.
    start.board->advance(500);
    start.board->advance(10000);
    EXPECT_GT(model("comp_opening"), 0.9);
    EXPECT_GT(model("pressure_psig"), startPsi + 1) << "the chamber fills";
    app::RestServiceOutputs(io, 10, false);
    start.board->advance(500);
    start.board->advance(10000);
    EXPECT_LT(model("comp_opening"), 0.05);
    EXPECT_NEAR(model("vent_opening"), 0.10, 0.02);
}

} // namespace
} // namespace quorvel
