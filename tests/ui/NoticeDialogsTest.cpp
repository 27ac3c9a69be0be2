#include "UiTestSupport.h"
#include "control/NoticeTexts.h"
#include "ui/run/NoticeDialogsPort.h"
#include "ui/run/TF_IOModifierForm.h"
#include "ui/shell/TouchFirst.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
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

// The air break's end countdown near the top of the run screen, the decompression countdown lower
// down: both up at once, neither covering the other, and each answered by a touch on its own OK.
TEST_F(NoticeDialogs, CountdownsAndNoticesSitApartAndEachIsAnswered) {
    QWidget screen;
    screen.setGeometry(0, 0, 800, 600);
    screen.show();
    NoticeDialogsPort onScreen(&screen);
    onScreen.setAnswerHandler([this](Notice n, int button) { answers.emplace_back(n, button); });
    const Notice shown[] = {Notice::AirBreakEndCountdown, Notice::DecompressionCountdown};
    onScreen.show(Notice::AirBreakEndCountdown, "");
    onScreen.setCountdown(Notice::AirBreakEndCountdown, 0);
    onScreen.show(Notice::DecompressionCountdown, "");
    onScreen.setCountdown(Notice::DecompressionCountdown, 118);
    QApplication::processEvents();
    // Measured from the run screen's top edge.
    const QPoint top = screen.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(onScreen.dialog(Notice::AirBreakEndCountdown)->frameGeometry().top(),
              top.y() + kCountdownTop);
    EXPECT_EQ(onScreen.dialog(Notice::DecompressionCountdown)->frameGeometry().top(),
              top.y() + kNoticeTop);
    EXPECT_NEAR(onScreen.dialog(Notice::AirBreakEndCountdown)->frameGeometry().center().x(),
                QRect(top, QSize(800, 600)).center().x(), 1);
    EXPECT_NEAR(onScreen.dialog(Notice::DecompressionCountdown)->frameGeometry().center().x(),
                QRect(top, QSize(800, 600)).center().x(), 1);
    for (Notice a : shown) {
        const QRect r = onScreen.dialog(a)->frameGeometry();
        EXPECT_TRUE(QRect(top, QSize(800, 600)).contains(r))
            << onScreen.dialog(a)->objectName().toStdString();
        for (Notice b : shown) {
            if (a == b)
                continue;
            EXPECT_FALSE(r.intersects(onScreen.dialog(b)->frameGeometry()))
                << onScreen.dialog(a)->objectName().toStdString() << " covers "
                << onScreen.dialog(b)->objectName().toStdString();
        }
    }
    // A finger on each OK, where it is on the screen.
    for (Notice n : shown) {
        auto* ok = onScreen.dialog(n)->findChild<QPushButton*>("btn_0");
        ASSERT_NE(ok, nullptr);
        const QPoint at = ok->mapToGlobal(ok->rect().center());
        QWidget* hit = QApplication::widgetAt(at);
        ASSERT_EQ(hit, ok) << onScreen.dialog(n)->objectName().toStdString();
        QTest::mouseClick(hit, Qt::LeftButton);
    }
    EXPECT_EQ(answers, (std::vector<std::pair<Notice, int>>{{Notice::AirBreakEndCountdown, 0},
                                                            {Notice::DecompressionCountdown, 0}}));
}

// On a panel larger than 800 x 600 (text and controls scaled up with it) the notices stay centred
// on the run screen, and the demo notice opened over a main screen not shown yet is centred on the
// panel, not on the 800 x 600 place that screen was made with.
TEST_F(NoticeDialogs, OnALargerPanelNoticesStayCentred) {
    const QRect panel(0, 0, 1024, 768);
    InstallTouchFirst(*qApp);
    SetTouchPanel(panel);
    QWidget screen;
    screen.setGeometry(panel);
    screen.show();
    NoticeDialogsPort onScreen(&screen);
    onScreen.show(Notice::DecompressionCountdown, "");
    onScreen.setCountdown(Notice::DecompressionCountdown, 118);
    QApplication::processEvents();
    EXPECT_NEAR(onScreen.dialog(Notice::DecompressionCountdown)->frameGeometry().center().x(),
                panel.center().x(), 1);
    onScreen.hide(Notice::DecompressionCountdown);

    QWidget mainScreen; // made, not shown
    mainScreen.resize(800, 600);
    QRect demo;
    QTimer::singleShot(100, [&demo] {
        if (QWidget* d = QApplication::activeModalWidget()) {
            demo = d->frameGeometry();
            static_cast<QDialog*>(d)->accept();
        }
    });
    ShowDemoModeActive(&mainScreen);
    EXPECT_NEAR(demo.center().x(), panel.center().x(), 2);
    EXPECT_NEAR(demo.center().y(), panel.center().y(), 2);
    SetTouchPanel({});
    RemoveTouchFirst();
}

// The "Power Return" notice shows both paragraphs whole: each wrapped line gets the height its
// text needs.
TEST_F(NoticeDialogs, PowerReturnTextIsNotCut) {
    QDialog* d = MakeTextDialog(
        nullptr, "F_PowerReturn", "Power Return",
        {"POWER FAILURE HAS OCCURED DURING THE PROFILE RUN!",
         "THE SYSTEM IS NOW IN MANUAL MODE. IN ORDER TO GO BACK TO AUTO MODE YOU HAVE TO FIRST "
         "PUT THE CHAMBER PRESSURE IN THE PRESSURE RANGE OF CURRENT SEGMENT. THAN YOU CAN "
         "SWITCH BACK TO AUTO MODE BY PRESSING THE AUTO/MANUAL BUTTON."},
        {"OK"}, false);
    d->show();
    QApplication::processEvents();
    for (QLabel* l : d->findChildren<QLabel*>(QRegularExpression("^lbl_Line")))
        EXPECT_LE(l->heightForWidth(l->width()), l->height()) << l->text().toStdString();
    EXPECT_LE(d->width(), 800);
    delete d;
}

} // namespace
} // namespace quorvel::ui
