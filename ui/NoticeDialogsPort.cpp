#include "ui/NoticeDialogsPort.h"

#include "ui/TouchStyle.h"
#include "ui/Translation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace quorvel::ui {

using control::Notice;

const NoticeLayout& noticeLayout(Notice n) {
    static const std::map<Notice, NoticeLayout> table = {
        {Notice::IOFailure,
         {"F_IOFailure",
          "I/O FAILURE",
          {" I/O COMMUNICATION FAILURE! ",
           "The automatic controls cannot function during an I/O Communication Failure.",
           "Please continue or end the treatment using the MANUAL CONTROLS.",
           "After the patient has been brought safely out of the chamber, shutdown the computer.",
           "Please contact KMR for assistance.", "%1", "(This may take a few minutes.)"},
          {"COMPUTER SHUTDOWN"}}},
        {Notice::Deviation,
         {"F_Deviation",
          "Deviation Alarm",
          {"A CHAMBER PRESSURE DEVIATION HAS OCCURRED!",
           "CHAMBER CONTROL HAS BEEN SET TO MANUAL MODE.",
           "MANUALLY RESTORE CHAMBER PRESSURE TO CORRECT RANGE (AT OR NEAR SETPOINT) BEFORE "
           "REVERTING TO AUTOMATIC MODE IF DEVIATION STILL EXISTS."},
          {"OK"}}},
        {Notice::CheckPressure,
         {"F_CheckPressure",
          "Check Pressure",
          {"Pressure must be in current segment's pressure range!",
           "Restore pressure to correct range with manual control system before reverting to "
           "automatic mode"},
          {"OK"}}},
        {Notice::PatientRequest, {"F_PatReq", "Patient Request", {"CHECK THE PATIENT"}, {"OK"}}},
        {Notice::DoorOpenPressurized,
         {"F_DoorOpen_Pressurized",
          "Chamber Door",
          {"The chamber is pressurized but a chamber door open alarm is detected. ",
           "Please make sure that the door is properly closed.",
           "You can either continue or abort the run."},
          {"CONTINUE", "END TREATMENT"}}},
        {Notice::DoorOpenUnpressurized,
         {"F_DoorOpen_Unpressurized",
          "Chamber Door",
          {"Chamber door is opened. The profile run is automatically terminated."},
          {"OK"}}},
        {Notice::DCWarning,
         {"F_DCWarning",
          "DC Warning",
          {"System Check indicates a problem with the DC power."},
          {"OK"}}},
        {Notice::GasChangeStart, {"F_GasChange", "Gas Change", {"START AIR BREAK"}, {"OK"}}},
        {Notice::GasChangeEnd, {"F_GasChange2", "Gas Change", {"END AIR BREAK"}, {"OK"}}},
        {Notice::AirBreakStartCountdown,
         {"F_GasChangeNew", "Gas Change", {"START AIR BREAK IN", "%1", "SECONDS"}, {"OK"}}},
        {Notice::AirBreakEndCountdown,
         {"F_GasChangeNew2", "Gas Change", {"END AIR BREAK IN", "%1", "SECONDS"}, {"OK"}}},
        {Notice::DecompressionCountdown,
         {"F_Decompression",
          "Decompression",
          {"DECOMPRESSION BEGINS IN", "%1", "SECONDS"},
          {"OK"}}},
        {Notice::OxygenLevel, {"F_OxygenLevel", "Oxygen Level", {"%1"}, {"OK"}}},
        {Notice::TreatmentEvent, {"F_InfoMessage", "Treatment Event", {"%1"}, {"OK"}}},
        {Notice::AbortManualMode,
         {"F_AbortManualMode",
          "End Treatment",
          {"The chamber is in Manual Mode.",
           "Please return the chamber to Automatic mode to initiate the End Treatment."},
          {"OK"}}},
        {Notice::AbortStopMode,
         {"F_AbortStopMode",
          "End Treatment",
          {"The chamber is in Stop Mode.",
           "Please return the chamber to Automatic mode to initiate the End Treatment."},
          {"OK"}}},
        {Notice::StopModeTooLong,
         {"F_StopModeTooLong",
          "Stop Mode",
          {"The chamber is in Stop mode for more than 5 minutes"},
          {"OK"}}},
        {Notice::ManualComplete,
         {"F_ManualComplete",
          "Manual Mode",
          {"The chamber is in Manual Mode.",
           "Please return the chamber to Automatic mode to initiate the End Treatment."},
          {"OK"}}},
        {Notice::ValveChanged,
         {"F_ValveChanged", "Smart Valve", {"Smart Valve Control is activated."}, {"OK"}}},
        {Notice::OrvikProfileEnd,
         {"F_OrvikProfileEnd",
          "",
          {"Treatment has ended.", "Press OK button to acknowledge."},
          {"OK"}}},
    };
    static const NoticeLayout unknown{"F_Notice", "", {"%1"}, {"OK"}};
    auto it = table.find(n);
    return it == table.end() ? unknown : it->second;
}

QDialog* MakeNoticeDialog(QWidget* parent, const QString& objectName, const QString& caption,
                          int lineCount, const QStringList& buttons, bool modal,
                          std::function<void(int)> pressed) {
    auto* d = new QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint |
                                      (modal ? Qt::WindowFlags() : Qt::WindowStaysOnTopHint));
    d->setObjectName(objectName);
    d->setModal(modal);
    DrawOwnFrame(d);
    auto* v = new QVBoxLayout(d);
    auto* title = new QLabel(Translation::fromEnglish(caption), d);
    title->setObjectName("lbl_Title");
    SetPointSize(title, 14, true);
    v->addWidget(title);
    for (int i = 0; i < lineCount; ++i) {
        auto* l = new QLabel(d);
        l->setObjectName(QString("lbl_Line%1").arg(i));
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignCenter);
        SetPointSize(l, 13, true);
        v->addWidget(l);
    }
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (int i = 0; i < buttons.size(); ++i) {
        auto* b = MakeTouchButton(buttons[i], QString("btn_%1").arg(i), d, 140);
        QObject::connect(b, &QPushButton::clicked, d, [pressed, i] { pressed(i); });
        row->addWidget(b);
    }
    row->addStretch();
    v->addLayout(row);
    d->setMinimumWidth(420);
    return d;
}

NoticeDialogsPort::~NoticeDialogsPort() {
    for (auto& [n, d] : dialogs_)
        delete d;
}

void NoticeDialogsPort::show(Notice notice, const std::string& text) {
    const NoticeLayout& layout = noticeLayout(notice);
    QDialog*& d = dialogs_[notice];
    const QString varying = Translation::fromEnglish(QString::fromStdString(text));
    if (!d) {
        d = MakeNoticeDialog(parent_, layout.objectName, layout.caption,
                             static_cast<int>(layout.lines.size()), layout.buttons, false,
                             [this, notice](int i) { answer(notice, i); });
    }
    const auto labels = d->findChildren<QLabel*>(QRegularExpression("^lbl_Line"));
    for (int i = 0; i < layout.lines.size() && i < labels.size(); ++i) {
        const QString& line = layout.lines[i];
        labels[i]->setText(line == "%1" ? varying : Translation::fromEnglish(line));
    }
    shown_.push_back(notice);
    d->show();
    d->raise();
}

void NoticeDialogsPort::setText(Notice notice, const std::string& text) {
    QDialog* d = dialog(notice);
    if (!d)
        return;
    const NoticeLayout& layout = noticeLayout(notice);
    const auto labels = d->findChildren<QLabel*>(QRegularExpression("^lbl_Line"));
    for (int i = 0; i < layout.lines.size() && i < labels.size(); ++i)
        if (layout.lines[i] == "%1")
            labels[i]->setText(Translation::fromEnglish(QString::fromStdString(text)));
}

void NoticeDialogsPort::hide(Notice notice) {
    if (auto it = dialogs_.find(notice); it != dialogs_.end() && it->second)
        it->second->hide();
}

bool NoticeDialogsPort::isVisible(Notice notice) const {
    auto it = dialogs_.find(notice);
    return it != dialogs_.end() && it->second && it->second->isVisible();
}

bool NoticeDialogsPort::answer(Notice notice, int button) {
    if (!isVisible(notice))
        return false;
    hide(notice);
    if (handler_)
        handler_(notice, button);
    return true;
}

QDialog* NoticeDialogsPort::dialog(Notice notice) const {
    auto it = dialogs_.find(notice);
    return it == dialogs_.end() ? nullptr : it->second;
}

} // namespace quorvel::ui
