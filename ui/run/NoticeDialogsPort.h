// The run's always-on-top notices (alarms, countdowns, notices) as small non-modal dialogs. One
// dialog per notice kind; its caption, lines and buttons come from one table, the varying text
// from the engine. A button press closes the dialog and goes to the answer handler, where the
// safety monitors record acknowledgements; the next run tick reads them.
#pragma once

#include "control/NoticeDialogs.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;

namespace quorvel::control {
class RunEngine;
}

namespace quorvel::ui {

struct NoticeLayout {
    QString objectName; // F_<name>
    QString caption;
    QStringList lines;   // fixed lines; "%1" stands for the engine's text
    QStringList buttons; // captions; index 0 is the default answer
};

// The layout of a notice kind.
NoticeLayout noticeLayout(control::Notice notice);

// Where a notice sits on the run screen: the air-break countdowns near its top, the
// decompression countdown, the oxygen level and the treatment events lower down, each other
// notice in the middle.
enum class NoticePlace { Countdown, Notice, Centre };
NoticePlace noticePlace(control::Notice notice);
constexpr int kCountdownTop = 20;
constexpr int kNoticeTop = 345;

// Sizes a dialog of word-wrapped lines to its text, within the screen's width: a wrapped
// line is never cut at the top or bottom.
void FitToText(QDialog* dialog);

// A frameless dialog of a translated caption, `lineCount` centred lines (lbl_Line0, ...; empty,
// for the caller to fill) and a row of buttons (btn_0, ...); `pressed` gets a button's index.
// Non-modal dialogs stay on top of the run screen.
QDialog* MakeNoticeDialog(QWidget* parent, const QString& objectName, const QString& caption,
                          int lineCount, const QStringList& buttons, bool modal,
                          const std::function<void(int)>& pressed);

// A dialog of fixed lines (translated here) with its own buttons; each button closes it with its
// index + 1. Sized to its text.
QDialog* MakeTextDialog(QWidget* parent, const QString& name, const QString& title,
                        const QStringList& lines, const QStringList& buttons, bool modal);

class NoticeDialogsPort : public control::NoticeDialogs {
public:
    // Button index pressed on a notice.
    using AnswerHandler = std::function<void(control::Notice, int button)>;

    explicit NoticeDialogsPort(QWidget* parent = nullptr) : parent_(parent) {}
    ~NoticeDialogsPort() override;
    NoticeDialogsPort(const NoticeDialogsPort&) = delete;
    NoticeDialogsPort& operator=(const NoticeDialogsPort&) = delete;
    void setEngine(control::RunEngine* engine) { engine_ = engine; }
    void setAnswerHandler(AnswerHandler handler) { handler_ = std::move(handler); }
    // A key pressed while a notice has the focus (Qt::Key).
    void setKeyHandler(std::function<void(control::Notice, int key)> handler) {
        keyHandler_ = std::move(handler);
    }

    void show(control::Notice notice, const std::string& text) override;
    void setText(control::Notice notice, const std::string& text) override;
    void setCountdown(control::Notice notice, int seconds) override;
    void hide(control::Notice notice) override;
    bool isVisible(control::Notice notice) const override;

    // Presses a button of a shown notice (what a finger does; tests call it).
    bool answer(control::Notice notice, int button);
    QDialog* dialog(control::Notice notice) const;
    // The notices shown since the start, in order (for tests and the state log).
    const std::vector<control::Notice>& shownLog() const { return shown_; }

private:
    static QStringList linesFor(control::Notice notice, const std::string& text);
    static void setLines(QDialog* dialog, const QStringList& lines);
    // Moves a dialog to its notice's place, below any other notice already there.
    void place(control::Notice notice, QDialog* dialog);

    QWidget* parent_;
    control::RunEngine* engine_ = nullptr;
    AnswerHandler handler_;
    std::function<void(control::Notice, int)> keyHandler_;
    std::map<control::Notice, QDialog*> dialogs_;
    std::vector<control::Notice> shown_;
};

} // namespace quorvel::ui
