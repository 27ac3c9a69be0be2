#include "UiTestSupport.h"
#include "control/NoticeTexts.h"
#include "ui/NoticeDialogsPort.h"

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

// "Treatment Event" counts ten seconds down and then closes by itself as its OK would (its
// buzzer stops with it); the next showing counts from ten again.
TEST_F(NoticeDialogs, TreatmentEventClosesByItselfAfterTenSeconds) {
    for (int showing = 0; showing < 2; ++showing) {
        port.show(Notice::TreatmentEvent, control::kTreatmentPressureReached);
        ASSERT_TRUE(port.isVisible(Notice::TreatmentEvent));
        EXPECT_TRUE(port.countdownRunning());
        EXPECT_EQ(lines(Notice::TreatmentEvent),
                  QStringList({"TREATMENT PRESSURE REACHED", "10", "SECONDS"}));
        for (int s = 1; s < 10; ++s)
            port.countdownTick();
        EXPECT_TRUE(port.isVisible(Notice::TreatmentEvent));
        EXPECT_EQ(lines(Notice::TreatmentEvent)[1], "1");
        port.countdownTick();
        EXPECT_FALSE(port.isVisible(Notice::TreatmentEvent));
        EXPECT_FALSE(port.countdownRunning());
        EXPECT_EQ(lines(Notice::TreatmentEvent)[1], "10");
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], std::make_pair(Notice::TreatmentEvent, 0));

    // Closed by its OK, the countdown stops with it.
    port.show(Notice::TreatmentEvent, control::kAirbreakStarted);
    port.answer(Notice::TreatmentEvent, 0);
    port.countdownTick();
    EXPECT_FALSE(port.countdownRunning());
    EXPECT_EQ(answers.size(), 3u);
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
