/*
 * Shows each run notice as a frameless dialog that is not modal and stays on top, one dialog per
 * notice kind, built on first use and reused. show() takes the notice's layout from the control
 * table and puts the varying text into the layout's empty line. It rebuilds the dialog when the
 * number of labels no longer matches, and records the notice in shown_. setText() later refreshes
 * the lines in place. A button press, or the TreatmentEvent countdown reaching zero, goes through
 * answer(), which hides the dialog before calling the answer handler, so a notice already hidden
 * cannot be answered twice.
 */
#include "ui/NoticeDialogsPort.h"

#include "ui/LanguageChange.h"
#include "ui/TouchStyle.h"
#include "ui/Translation.h"

#include "control/NoticeTexts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::ui {

using control::Notice;

namespace {

// Gives the object name each notice's dialog carries. The names need not match the enum names
// (AirBreakStartCountdown gets "F_GasChangeNew"), and a value the switch does not list gets
// "F_Notice".
const char* objectName(Notice n) {
    switch (n) {
    case Notice::IOFailure:
        return "F_IOFailure";
    case Notice::Deviation:
        return "F_Deviation";
    case Notice::CheckPressure:
        return "F_CheckPressure";
    case Notice::PatientRequest:
        return "F_PatReq";
    case Notice::DoorOpenPressurized:
        return "F_DoorOpen_Pressurized";
    case Notice::DoorOpenUnpressurized:
        return "F_DoorOpen_Unpressurized";
    case Notice::DCWarning:
        return "F_DCWarning";
    case Notice::GasChangeStart:
        return "F_GasChange";
    case Notice::GasChangeEnd:
        return "F_GasChange2";
    case Notice::AirBreakStartCountdown:
        return "F_GasChangeNew";
    case Notice::AirBreakEndCountdown:
        return "F_GasChangeNew2";
    case Notice::DecompressionCountdown:
        return "F_Decompression";
    case Notice::OxygenLevel:
        return "F_OxygenLevel";
    case Notice::TreatmentEvent:
        return "F_InfoMessage";
    case Notice::AbortManualMode:
        return "F_AbortManualMode";
    case Notice::AbortStopMode:
        return "F_AbortStopMode";
    case Notice::StopModeTooLong:
        return "F_StopModeTooLong";
    case Notice::ManualComplete:
        return "F_ManualComplete";
    case Notice::ValveChanged:
        return "F_ValveChanged";
    case Notice::OrvikProfileEnd:
        return "F_OrvikProfileEnd";
    }
    return "F_Notice";
}

// Keeps the table's order, so button index i here is index i in the table and in the pressed
// callback.
QStringList qt(const std::vector<std::string>& v) {
    QStringList out;
    for (const std::string& s : v)
        out << QString::fromStdString(s);
    return out;
}

// Hands the keys typed on a notice to the port's key handler.
class NoticeKeys final : public QObject {
public:
    NoticeKeys(QObject* parent, std::function<void(int)> key) : QObject(parent), key_(key) {}
    // Reports every key press but never consumes it: the base filter returns false, so the dialog
    // still handles the key as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            key_(static_cast<QKeyEvent*>(event)->key());
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(int)> key_;
};

} // namespace

NoticeLayout noticeLayout(Notice n) {
    // What the dialog says comes from the run's own table, so that the console shows every line
    // the run means to show; an empty line there is where the changing text goes.
    const control::NoticeText& t = control::noticeText(n);
    NoticeLayout layout{objectName(n), QString::fromStdString(t.caption), {}, qt(t.buttons)};
    for (const std::string& line : t.lines)
        layout.lines << (line.empty() ? QStringLiteral("%1") : QString::fromStdString(line));
    return layout;
}

// Builds the common notice dialog: a bold title, lineCount empty word-wrapped labels and a centred
// row of touch buttons. pressed receives the index of the clicked button. The dialog is returned
// unshown, so the caller decides when it appears and what a press does.
QDialog* MakeNoticeDialog(QWidget* parent, const QString& objectName, const QString& caption,
                          int lineCount, const QStringList& buttons, bool modal,
                          std::function<void(int)> pressed) {
    // A modal dialog blocks its window anyway; a non-modal one is kept on top so it stays in view
    // over the run screen.
    auto* d = new QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint |
                                      (modal ? Qt::WindowFlags() : Qt::WindowStaysOnTopHint));
    d->setObjectName(objectName);
    d->setModal(modal);
    DrawOwnFrame(d);
    auto* v = new QVBoxLayout(d);
    auto* title = new QLabel(caption, d);
    title->setObjectName("lbl_Title");
    SetPointSize(title, 14, true);
    v->addWidget(title);
    for (int i = 0; i < lineCount; ++i) {
        auto* l = new QLabel(d);
        // Other code finds these labels by the "lbl_Line" prefix, to count them and to set their
        // text, so this naming must stay in step with show(), setText(), setLines() and
        // showCountdown().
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
        // i is captured by value so each button reports its own index.
        QObject::connect(b, &QPushButton::clicked, d, [pressed, i] { pressed(i); });
        row->addWidget(b);
    }
    row->addStretch();
    v->addLayout(row);
    d->setMinimumWidth(420);
    TranslateNewWindow(d);
    return d;
}

// The timer has no parent; the destructor deletes it. Its one-second interval is the countdown's
// step.
NoticeDialogsPort::NoticeDialogsPort(QWidget* parent) : parent_(parent) {
    countdownTimer_ = new QTimer;
    countdownTimer_->setInterval(1000);
    QObject::connect(countdownTimer_, &QTimer::timeout, [this] { countdownTick(); });
}

NoticeDialogsPort::~NoticeDialogsPort() {
    delete countdownTimer_;
    for (auto& [n, d] : dialogs_)
        delete d;
}

// Builds the label texts for one showing. Table lines are translated from English, lines that are
// whole integers are kept as they are, and the "%1" line takes the translated varying text.
QStringList NoticeDialogsPort::linesFor(Notice notice, const std::string& text) const {
    const NoticeLayout layout = noticeLayout(notice);
    const QString varying = Translation::fromEnglish(QString::fromStdString(text));
    QStringList lines;
    if (!layout.lines.contains("%1") && !text.empty()) {
        // A dialog without a place for changing text that is shown with one (the Orvik
        // chamber's "Check Pressure") says that text instead of its usual lines.
        lines << varying;
        // A single line, so show() builds a one-label dialog for a notice whose layout has more
        // lines, and rebuilds it when the usual lines return.
        return lines;
    }
    for (const QString& line : layout.lines) {
        bool number = false;
        // A line that parses wholly as an integer is shown as it is, without going through the
        // translation table.
        line.toInt(&number);
        lines << (line == "%1" ? varying : number ? line : Translation::fromEnglish(line));
    }
    return lines;
}

void NoticeDialogsPort::show(Notice notice, const std::string& text) {
    const NoticeLayout layout = noticeLayout(notice);
    const QStringList lines = linesFor(notice, text);
    // operator[] inserts a null entry for a notice shown for the first time; the reference lets
    // the rebuild below store the new dialog into that same entry.
    QDialog*& d = dialogs_[notice];
    // The label count changes when linesFor() switches between the layout's lines and a single
    // varying line, so the old dialog is deleted rather than left with the wrong number of labels.
    if (d && d->findChildren<QLabel*>(QRegularExpression("^lbl_Line")).size() != lines.size()) {
        delete d;
        d = nullptr;
    }
    if (!d) {
        d = MakeNoticeDialog(parent_, layout.objectName, layout.caption,
                             static_cast<int>(lines.size()), layout.buttons, false,
                             [this, notice](int i) { answer(notice, i); });
        // The filter is a child of the dialog, so it is deleted with the dialog on a rebuild.
        // keyHandler_ is read when the key arrives, so a handler set after the dialog exists still
        // applies.
        d->installEventFilter(new NoticeKeys(d, [this, notice](int key) {
            if (keyHandler_)
                keyHandler_(notice, key);
        }));
    }
    setLines(d, lines);
    // Each showing is appended, so a notice shown twice appears twice in shown_.
    shown_.push_back(notice);
    if (notice == Notice::TreatmentEvent)
        startCountdown();
    d->show();
    // raise() brings a dialog that is already visible back to the front.
    d->raise();
}

void NoticeDialogsPort::setLines(QDialog* d, const QStringList& lines) {
    const auto labels = d->findChildren<QLabel*>(QRegularExpression("^lbl_Line"));
    // Stops at the shorter of the two lists, so extra lines or extra labels are left untouched.
    for (int i = 0; i < lines.size() && i < labels.size(); ++i)
        labels[i]->setText(lines[i]);
}

// Refreshes a dialog that has already been built, whether visible or not. A notice never shown has
// no dialog and is ignored. If the new text would need a different number of labels, the text is
// dropped instead of rebuilding the dialog, so only show() changes a dialog's shape.
void NoticeDialogsPort::setText(Notice notice, const std::string& text) {
    QDialog* d = dialog(notice);
    if (!d)
        return;
    const QStringList lines = linesFor(notice, text);
    if (d->findChildren<QLabel*>(QRegularExpression("^lbl_Line")).size() == lines.size())
        setLines(d, lines);
}

// The "Treatment Event" notice closes by itself after ten seconds (so its buzzer stops even when
// nobody is at the console), counting the seconds down on its second line.
void NoticeDialogsPort::startCountdown() {
    countdown_ = kTreatmentEventSeconds;
    // Shown at once, because the first tick comes only a second later.
    showCountdown();
    countdownTimer_->start();
}

// Writes to lbl_Line1, the second label. A TreatmentEvent dialog built with a single line has no
// such label, and the number is then not shown.
void NoticeDialogsPort::showCountdown() {
    if (QDialog* d = dialog(Notice::TreatmentEvent))
        if (auto* l = d->findChild<QLabel*>("lbl_Line1"))
            l->setText(QString::number(countdown_));
}

// Stops by itself once the dialog is gone, for example after a button answered it. Otherwise it
// counts down one step per second: starting from N, the ticks show N-1 down to 1. The tick that
// reaches 0 stops the timer, puts N back on the label for the next showing, and answers with
// button 0 as if it had been pressed.
void NoticeDialogsPort::countdownTick() {
    if (!isVisible(Notice::TreatmentEvent)) {
        countdownTimer_->stop();
        return;
    }
    if (--countdown_ > 0) {
        showCountdown();
        return;
    }
    countdownTimer_->stop();
    countdown_ = kTreatmentEventSeconds;
    showCountdown();
    answer(Notice::TreatmentEvent, 0);
}

bool NoticeDialogsPort::countdownRunning() const {
    return countdownTimer_->isActive();
}

// Hides the dialog without calling the answer handler; a notice never shown is ignored.
void NoticeDialogsPort::hide(Notice notice) {
    if (auto it = dialogs_.find(notice); it != dialogs_.end() && it->second)
        it->second->hide();
}

bool NoticeDialogsPort::isVisible(Notice notice) const {
    auto it = dialogs_.find(notice);
    return it != dialogs_.end() && it->second && it->second->isVisible();
}

// Hides before calling the handler, so a handler that shows the same notice again leaves a dialog
// that stays up. Returns false, with no handler call, for a notice not on the screen.
bool NoticeDialogsPort::answer(Notice notice, int button) {
    if (!isVisible(notice))
        return false;
    hide(notice);
    if (handler_)
        handler_(notice, button);
    return true;
}

// Returns null for a notice never shown. Unlike show()'s operator[], this never creates an entry.
QDialog* NoticeDialogsPort::dialog(Notice notice) const {
    auto it = dialogs_.find(notice);
    return it == dialogs_.end() ? nullptr : it->second;
}

} // namespace quorvel::ui
