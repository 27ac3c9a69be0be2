#include "UiTestSupport.h"
#include "control/NoticeTexts.h"
#include "ui/run/NoticeDialogsPort.h"

#include <QDialog>
#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace quorvel::ui {
namespace {

using control::Notice;

class NoticeDialogs : public ::testing::Test, public test::UiFixture {
protected:
    NoticeDialogs() {
        port.setAnswerHandler([this](Notice n, int button) { answers.emplace_back(n, button); });
    }
    QStringList lines(Notice n) {
        QStringList out;
        for (QLabel* l : port.dialog(n)->findChildren<QLabel*>(QRegularExpression("^lbl_Line")))
            out << l->text();
        return out;
    }

    NoticeDialogsPort port;
    std::vector<std::pair<Notice, int>> answers;
};

// "Treatment Event" shows the seconds the run counts down on its second line, from ten again at
// every showing.
TEST_F(NoticeDialogs, TreatmentEventShowsTheCountdown) {
    port.show(Notice::TreatmentEvent, control::kTreatmentPressureReached);
    EXPECT_EQ(lines(Notice::TreatmentEvent),
              QStringList({"TREATMENT PRESSURE REACHED", "10", "SECONDS"}));
    port.setCountdown(Notice::TreatmentEvent, 3);
    EXPECT_EQ(lines(Notice::TreatmentEvent)[1], "3");
    port.hide(Notice::TreatmentEvent);
    port.show(Notice::TreatmentEvent, control::kAirbreakStarted);
    EXPECT_EQ(lines(Notice::TreatmentEvent), QStringList({"AIRBREAK STARTED", "10", "SECONDS"}));
}

// Every line the run means to show is shown: the smart-valve notice in full, and the Orvik
// chamber's text in the "Check Pressure" notice instead of the standard lines.
TEST_F(NoticeDialogs, ShowAllTheLinesOfTheRunsText) {
    port.show(Notice::ValveChanged, "");
    const auto& valve = control::noticeText(Notice::ValveChanged).lines;
    ASSERT_EQ(lines(Notice::ValveChanged).size(), static_cast<int>(valve.size()));
    EXPECT_EQ(lines(Notice::ValveChanged).back().toStdString(), valve.back());

    port.show(Notice::CheckPressure, "");
    EXPECT_EQ(lines(Notice::CheckPressure).size(), 2);
    port.hide(Notice::CheckPressure);
    port.show(Notice::CheckPressure, control::kOrvikCheckPressureText);
    EXPECT_EQ(lines(Notice::CheckPressure), QStringList({control::kOrvikCheckPressureText}));
}

} // namespace
} // namespace quorvel::ui
