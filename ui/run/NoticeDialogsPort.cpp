/*
 * Shows the run's notices as small dialogs, one per notice kind, held in `dialogs_`.
 * `noticeLayout` takes a kind's caption and buttons from `control::noticeText`. `show` makes a
 * kind's dialog on first use, fills its lines from `linesFor`, sizes it with `FitToText` and moves
 * it with `place` so that it keeps clear of the other visible notices. A button press goes through
 * `answer`, which hides the dialog before calling the answer handler. Key presses reach the key
 * handler through a `NoticeKeys` filter. `setText` and `setCountdown` only update a dialog that
 * already exists.
 */
#include "ui/run/NoticeDialogsPort.h"

#include "ui/shell/LanguageChange.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include "control/NoticeTexts.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace quorvel::ui {

using control::Notice;

namespace {

// Each Notice kind maps to its own dialog object name; a value the switch does not list gets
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

// Converts each string in order, so button and line indexes stay the same as in the table.
QStringList qt(const std::vector<std::string>& v) {
    QStringList out;
    for (const std::string& s : v)
        out << QString::fromStdString(s);
    return out;
}

// Hands the keys typed on a notice to the port's key handler.
class NoticeKeys final : public QObject {
public:
    NoticeKeys(QObject* parent, std::function<void(int)> key)
        : QObject(parent), key_(std::move(key)) {}
    // Passes the base class's answer on, so the filter only watches the key press and the dialog
    // still gets it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            key_(static_cast<QKeyEvent*>(event)->key());
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(int)> key_;
};

} // namespace

// Any kind that is not listed falls to the default and is centred.
NoticePlace noticePlace(Notice n) {
    switch (n) {
    case Notice::AirBreakStartCountdown:
    case Notice::AirBreakEndCountdown:
        return NoticePlace::Countdown;
    case Notice::DecompressionCountdown:
    case Notice::OxygenLevel:
    case Notice::TreatmentEvent:
        return NoticePlace::Notice;
    default:
        return NoticePlace::Centre;
    }
}

// Calls `activate` first so that the size hints reflect the current labels. The width is the size
// hint, kept between the minimum width and the smaller of the maximum width and the screen's
// usable width less 20 (780 with no screen). For example, a hint of 900 with limits 480..780 on a
// 1024-wide screen gives min(780, 1004) = 780. The height is then asked for at that width, so
// wrapped lines get the rows they need.
void FitToText(QDialog* d) {
    QLayout* layout = d->layout();
    if (!layout)
        return;
    layout->activate();
    const QScreen* screen = d->screen() ? d->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() - 20 : 780;
    const int width =
        std::clamp(d->sizeHint().width(), d->minimumWidth(), std::min(d->maximumWidth(), room));
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : layout->totalSizeHint().height();
    // Setting the minimum height, and not only resizing, keeps the dialog from being shrunk below
    // its text; the resize then uses that same height.
    d->setMinimumHeight(std::max(height, layout->totalMinimumSize().height()));
    d->resize(width, d->minimumHeight());
}

NoticeLayout noticeLayout(Notice n) {
    // What the dialog says comes from the run's own table, so that the console shows every line
    // the run means to show; an empty line there is where the changing text goes.
    const control::NoticeText& t = control::noticeText(n);
    // The lines start empty and are filled from the table below.
    NoticeLayout layout{objectName(n), QString::fromStdString(t.caption), {}, qt(t.buttons)};
    // The kiosk draws no title bars: a notice without a caption of its own says what it is.
    if (layout.caption.isEmpty())
        layout.caption = n == Notice::ValveChanged ? "Smart Valve Control" : "Treatment End";
    // An empty table line becomes the "%1" placeholder for the engine's text.
    for (const std::string& line : t.lines)
        layout.lines << (line.empty() ? QStringLiteral("%1") : QString::fromStdString(line));
    return layout;
}

QDialog* MakeNoticeDialog(QWidget* parent, const QString& objectName, const QString& caption,
                          int lineCount, const QStringList& buttons, bool modal,
                          const std::function<void(int)>& pressed) {
    // Only non-modal notices get the stay-on-top hint; a modal one is held in front by its
    // modality.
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
        // The lambda copies `pressed` and this button's index, so each button reports its own
        // index after this function returns.
        QObject::connect(b, &QPushButton::clicked, d, [pressed, i] { pressed(i); });
        row->addWidget(b);
    }
    row->addStretch();
    v->addLayout(row);
    d->setMinimumWidth(380); // two side by side on the panel
    TranslateNewWindow(d);
    return d;
}

// The button callback has to exist before the dialog does, so it captures a shared holder that is
// filled once the dialog is made. `done(i + 1)` keeps 0 free for a dialog closed without a button;
// for example, button 0 finishes with result 1.
QDialog* MakeTextDialog(QWidget* parent, const QString& name, const QString& title,
                        const QStringList& lines, const QStringList& buttons, bool modal) {
    // The buttons are made with the dialog; they find it through the holder.
    auto self = std::make_shared<QDialog*>(nullptr);
    QDialog* d = MakeNoticeDialog(parent, name, title, static_cast<int>(lines.size()), buttons,
                                  modal, [self](int i) { (*self)->done(i + 1); });
    *self = d;
    for (int i = 0; i < lines.size(); ++i)
        if (auto* l = d->findChild<QLabel*>(QString("lbl_Line%1").arg(i)))
            l->setText(Translation::fromEnglish(lines[i]));
    // These limits are set before `FitToText`, which clamps the width between them.
    d->setMinimumWidth(480);
    d->setMaximumWidth(780);
    FitToText(d);
    return d;
}

NoticeDialogsPort::~NoticeDialogsPort() {
    for (auto& [n, d] : dialogs_)
        delete d;
}

// A line counts as a number when `QString::toInt` succeeds on it; for example, "90" is shown as it
// is, and any other line goes through the translation.
QStringList NoticeDialogsPort::linesFor(Notice notice, const std::string& text) {
    // The run decides what a dialog says (a text may take the place of the fixed lines); the
    // console only translates it. Seconds stay as they are.
    QStringList lines;
    for (const std::string& line : control::noticeLines(notice, text)) {
        const QString l = QString::fromStdString(line);
        bool number = false;
        l.toInt(&number);
        lines << (number ? l : Translation::fromEnglish(l));
    }
    return lines;
}

// `dialogs_[notice]` adds an empty entry for a new kind, and the reference stores the new dialog
// in it. A dialog's labels are fixed when it is made, so a dialog whose label count differs from
// the new line count is deleted and made again. Every call is added to `shown_`, repeated shows
// included.
void NoticeDialogsPort::show(Notice notice, const std::string& text) {
    const NoticeLayout layout = noticeLayout(notice);
    const QStringList lines = linesFor(notice, text);
    QDialog*& d = dialogs_[notice];
    if (d && d->findChildren<QLabel*>(QRegularExpression("^lbl_Line")).size() != lines.size()) {
        delete d;
        d = nullptr;
    }
    if (!d) {
        d = MakeNoticeDialog(parent_, layout.objectName, layout.caption,
                             static_cast<int>(lines.size()), layout.buttons, false,
                             [this, notice](int i) { answer(notice, i); });
        // The filter is a child of the dialog and is deleted with it. `keyHandler_` is read at the
        // time of the key press, so a handler set after the dialog was made still applies.
        d->installEventFilter(new NoticeKeys(d, [this, notice](int key) {
            if (keyHandler_)
                keyHandler_(notice, key);
        }));
    }
    setLines(d, lines);
    shown_.push_back(notice);
    FitToText(d);
    place(notice, d);
    d->show();
    // Showing may still size the dialog (text scaled for a larger panel, a caption put inside):
    // placed again at its final size, it stays centred where the notices belong.
    place(notice, d);
    d->raise();
}

// The area is the parent's rectangle in global coordinates when the parent is visible, else the
// primary screen's usable area; with neither, the dialog is not moved. The candidates are the
// ideal spot and six spots around each other visible notice, 6 px apart from it. For example, a
// notice whose frame runs from 345 to 494 offers y = 500 below it. The candidates are tried
// nearest first, each pushed inside the area. The first one with no overlap wins; otherwise the
// one with the least overlapped area wins.
void NoticeDialogsPort::place(Notice notice, QDialog* d) {
    const NoticePlace where = noticePlace(notice);
    QRect area;
    if (parent_ && parent_->isVisible())
        area = QRect(parent_->mapToGlobal(QPoint(0, 0)), parent_->size());
    else if (const QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    else
        return;
    const int x = area.center().x() - d->width() / 2;
    const int y = where == NoticePlace::Countdown ? area.top() + kCountdownTop
                  : where == NoticePlace::Notice  ? area.top() + kNoticeTop
                                                  : area.center().y() - d->height() / 2;
    // Never over another notice: the place itself, else the free spot nearest to it, below,
    // above or beside a notice already up.
    std::vector<QRect> taken;
    for (const auto& [n, other] : dialogs_)
        if (other && other != d && other->isVisible())
            taken.push_back(other->frameGeometry());
    const QSize size = d->frameGeometry().size();
    std::vector<QPoint> spots{{x, y}};
    for (const QRect& t : taken) {
        spots.emplace_back(x, t.bottom() + 6);
        spots.emplace_back(x, t.top() - 6 - size.height());
        spots.emplace_back(t.left() - 6 - size.width(), t.top());
        spots.emplace_back(t.right() + 6, t.top());
        spots.emplace_back(t.left() - 6 - size.width(), y);
        spots.emplace_back(t.right() + 6, y);
    }
    // The sort is stable, so the ideal spot stays first among spots at the same distance.
    std::stable_sort(spots.begin(), spots.end(), [&](const QPoint& a, const QPoint& b) {
        return (a - QPoint(x, y)).manhattanLength() < (b - QPoint(x, y)).manhattanLength();
    });
    // Where no spot is free (three notices on a small panel), the one that covers least.
    QPoint best(x, y);
    long long leastCovered = -1;
    for (QPoint spot : spots) {
        spot.setX(
            std::clamp(spot.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        spot.setY(
            std::clamp(spot.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
        const QRect r(spot, size);
        long long covered = 0;
        for (const QRect& t : taken) {
            const QRect both = t.intersected(r);
            covered += static_cast<long long>(both.width()) * both.height();
        }
        // The strict `<` keeps the nearer spot when two spots cover the same area.
        if (leastCovered < 0 || covered < leastCovered) {
            leastCovered = covered;
            best = spot;
        }
        if (covered == 0)
            break;
    }
    d->move(best);
}

// Pairs lines with labels in the order `findChildren` returns them; extra lines or extra labels
// are left alone.
void NoticeDialogsPort::setLines(QDialog* d, const QStringList& lines) {
    const auto labels = d->findChildren<QLabel*>(QRegularExpression("^lbl_Line"));
    for (int i = 0; i < lines.size() && i < labels.size(); ++i)
        labels[i]->setText(lines[i]);
}

// Unlike `show`, this neither makes nor rebuilds a dialog. Text whose line count does not match
// the labels is ignored.
void NoticeDialogsPort::setText(Notice notice, const std::string& text) {
    QDialog* d = dialog(notice);
    if (!d)
        return;
    const QStringList lines = linesFor(notice, text);
    if (d->findChildren<QLabel*>(QRegularExpression("^lbl_Line")).size() == lines.size())
        setLines(d, lines);
}

// A negative `countdownLine` means the kind has no countdown line. The seconds replace that
// label's whole text, untranslated.
void NoticeDialogsPort::setCountdown(Notice notice, int seconds) {
    const int line = control::noticeText(notice).countdownLine;
    if (QDialog* d = dialog(notice); d && line >= 0)
        if (auto* l = d->findChild<QLabel*>(QString("lbl_Line%1").arg(line)))
            l->setText(QString::number(seconds));
}

void NoticeDialogsPort::hide(Notice notice) {
    if (auto it = dialogs_.find(notice); it != dialogs_.end() && it->second)
        it->second->hide();
}

bool NoticeDialogsPort::isVisible(Notice notice) const {
    auto it = dialogs_.find(notice);
    return it != dialogs_.end() && it->second && it->second->isVisible();
}

// A press on a notice that is not visible does nothing and returns false, so a second press after
// the dialog hides is dropped. Hiding comes before the handler, so a handler that shows the notice
// again leaves it visible.
bool NoticeDialogsPort::answer(Notice notice, int button) {
    if (!isVisible(notice))
        return false;
    hide(notice);
    if (handler_)
        handler_(notice, button);
    return true;
}

// Uses `find`, so asking about a kind never adds an entry, unlike the `operator[]` in `show`.
QDialog* NoticeDialogsPort::dialog(Notice notice) const {
    auto it = dialogs_.find(notice);
    return it == dialogs_.end() ? nullptr : it->second;
}

} // namespace quorvel::ui
