/*
 * Modal dialog showing one number that only the + and - buttons change. Each press passes the
 * current value through a step function supplied by setSteps and redisplays the result through the
 * formatter. ask() returns the final value on OK and nullopt on Cancel. When a static hook is set,
 * ask() instead returns whatever the hook gives for the prepared dialog.
 */
#include "ui/run/TF_StepValueDialog.h"
#include "ui/shell/LanguageChange.h"

#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::ui {

namespace {
// Shared hook for every dialog of this type; when it is empty, ask() shows the dialog.
std::function<std::optional<double>(TF_StepValueDialog&)>& autoAnswer() {
    static std::function<std::optional<double>(TF_StepValueDialog&)> f;
    return f;
}
} // namespace

TF_StepValueDialog::TF_StepValueDialog(const QString& title, const QString& label, double value,
                                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), value_(value) {
    setObjectName("F_StepValue");
    setWindowTitle(title);
    DrawOwnFrame(this);
    auto* v = new QVBoxLayout(this);
    auto* t = new QLabel(title, this);
    SetPointSize(t, 14, true);
    v->addWidget(t);
    lbl_Label = new QLabel(label, this);
    auto* l = lbl_Label;
    l->setObjectName("lbl_Label");
    SetPointSize(l, kTouchFontPoint);
    v->addWidget(l);
    auto* row = new QHBoxLayout;
    auto* down = MakeTouchButton("-", "btn_Down", this, 64);
    auto* up = MakeTouchButton("+", "btn_Up", this, 64);
    edt_Value = new QLineEdit(this);
    edt_Value->setObjectName("edt_Value");
    edt_Value->setReadOnly(true);
    edt_Value->setAlignment(Qt::AlignCenter);
    SetPointSize(edt_Value, 16, true);
    edt_Value->setMinimumWidth(220);
    row->addWidget(down);
    row->addWidget(edt_Value, 1);
    row->addWidget(up);
    v->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* ok = MakeTouchButton("OK", "btn_OK", this);
    auto* cancel = MakeTouchButton("Cancel", "btn_Cancel", this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    v->addLayout(buttons);
    connect(up, &QPushButton::clicked, this, &TF_StepValueDialog::stepUp);
    connect(down, &QPushButton::clicked, this, &TF_StepValueDialog::stepDown);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The default formatter must be in place before showValue runs, since calling an empty
    // std::function throws.
    format_ = [](double x) { return QString::number(x); };
    // The number is shown exactly as formatted and is never translated.
    KeepUntranslated(edt_Value);
    TranslateNewWindow(this);
    showValue();
}

void TF_StepValueDialog::setShownLabel(const QString& text) {
    // Marked untranslated before the text is set, so the translation step leaves the label as
    // given.
    KeepUntranslated(lbl_Label);
    lbl_Label->setText(text);
}

void TF_StepValueDialog::setFormat(std::function<QString(double)> format) {
    format_ = std::move(format);
    showValue();
}

void TF_StepValueDialog::setSteps(std::function<double(double)> up,
                                  std::function<double(double)> down) {
    up_ = std::move(up);
    down_ = std::move(down);
}

void TF_StepValueDialog::stepUp() {
    // Without step functions, a press leaves the value unchanged but still redisplays it.
    if (up_)
        value_ = up_(value_);
    showValue();
}

void TF_StepValueDialog::stepDown() {
    if (down_)
        value_ = down_(value_);
    showValue();
}

void TF_StepValueDialog::showValue() {
    edt_Value->setText(format_(value_));
}

std::optional<double> TF_StepValueDialog::ask() {
    if (autoAnswer())
        return autoAnswer()(*this);
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return value_;
}

void TF_StepValueDialog::setAutoAnswer(
    std::function<std::optional<double>(TF_StepValueDialog&)> answer) {
    autoAnswer() = std::move(answer);
}

} // namespace quorvel::ui
