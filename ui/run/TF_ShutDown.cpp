/*
 * Modal exit dialog offering Cancel, Shutdown and, in the long form only, Exit, with each button's
 * hint written beside it. ShowExitProgramDialog builds, sizes and centres a dialog and returns the
 * recorded choice. A choice set beforehand through setNextChoice is used instead, once, and then
 * cleared.
 */
#include "ui/run/TF_ShutDown.h"
#include "ui/shell/LanguageChange.h"

#include "ui/shell/TouchStyle.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace quorvel::ui {

namespace {

// One pending answer shared by all calls; when it is empty, the dialog is shown.
std::optional<ExitChoice>& nextChoice() {
    static std::optional<ExitChoice> c;
    return c;
}

} // namespace

TF_ShutDown::TF_ShutDown(QWidget* parent) : QDialog(parent) {
    setObjectName("F_ShutDown");
    setWindowTitle("Exit Program");
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    setModal(true);

    // Touch consoles often run without window decorations: the caption and a frame are drawn
    // by the dialog itself.
    setStyleSheet("QDialog#F_ShutDown { border: 3px solid #30507a; background: #f4f6fa; }");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 12, 16, 16);
    auto* caption = new QLabel("Exit Program", this);
    caption->setObjectName("lbl_Caption");
    SetPointSize(caption, 15, true);
    grid->addWidget(caption, 0, 0, 1, 2);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    // The hints stand beside the buttons: a touch screen has no hover to show a tooltip.
    auto row = [&](const QString& caption, const QString& name, const QString& hint, int r,
                   QLabel** hintLabel = nullptr) {
        auto* b = MakeTouchButton(caption, name, this, 180);
        b->setMinimumHeight(72);
        b->setToolTip(hint);
        auto* l = new QLabel(hint, this);
        // The hint label is named after the button without its "btn_" prefix: "btn_Exit" gives
        // "lbl_ExitHint".
        l->setObjectName("lbl_" + name.mid(4) + "Hint");
        SetPointSize(l, kTouchFontPoint);
        grid->addWidget(b, r, 0);
        grid->addWidget(l, r, 1);
        if (hintLabel)
            *hintLabel = l;
        return b;
    };
    btn_Cancel = row("Cancel", "btn_Cancel", "Go back to main menu", 1);
    btn_Shutdown = row("Shutdown", "btn_Shutdown", "Shutdown the computer", 2);
    // Only the Exit row stores its hint label, which setLongForm shows and hides together with the
    // button.
    btn_Exit = row("Exit", "btn_Exit", "Just exit the program", 3, &lbl_ExitHint);
    connect(btn_Cancel, &QPushButton::clicked, this, [this] { choose(ExitChoice::Cancel); });
    connect(btn_Shutdown, &QPushButton::clicked, this, [this] { choose(ExitChoice::Shutdown); });
    connect(btn_Exit, &QPushButton::clicked, this, [this] { choose(ExitChoice::Exit); });
    TranslateNewWindow(this);
}

void TF_ShutDown::setLongForm(bool longForm) {
    longForm_ = longForm;
    btn_Exit->setVisible(longForm);
    lbl_ExitHint->setVisible(longForm);
    adjustSize();
}

void TF_ShutDown::choose(ExitChoice c) {
    // Exit is ignored in the short form, and the dialog stays open.
    if (c == ExitChoice::Exit && !longForm_)
        return;
    choice_ = c;
    // Each choice closes the dialog with its own result code; callers read choice() rather than
    // the code.
    done(c == ExitChoice::Exit ? 6 : c == ExitChoice::Shutdown ? 7 : 2);
}

ExitChoice TF_ShutDown::ShowExitProgramDialog(bool longForm, QWidget* parent) {
    if (auto c = nextChoice()) {
        nextChoice().reset();
        // The stored answer obeys the same short-form rule: Exit becomes Cancel.
        return *c == ExitChoice::Exit && !longForm ? ExitChoice::Cancel : *c;
    }
    TF_ShutDown dialog(parent);
    dialog.setLongForm(longForm);
    // Centring comes after setLongForm, whose adjustSize fixes the size that the offset is
    // computed from.
    if (QScreen* screen = QApplication::primaryScreen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    dialog.exec();
    // A dialog closed any other way, such as by Escape, keeps the default Cancel.
    return dialog.choice();
}

void TF_ShutDown::setNextChoice(ExitChoice choice) {
    nextChoice() = choice;
}

} // namespace quorvel::ui
