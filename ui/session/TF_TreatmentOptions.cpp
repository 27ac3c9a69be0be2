/*
 * A frameless dialog asks for the primary gas and the air-break method. Air closes it at once with
 * oxygen and mask both false. O2 only records the gas and unlocks Mask and Flood, and either of
 * those then closes the dialog with oxygen true. ask() returns chosen_ after exec(), or the result
 * of a registered auto-answer.
 */
#include "ui/session/TF_TreatmentOptions.h"

#include "ui/shell/DialogParts.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TouchStyle.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::ui {

using namespace dialog_parts;

TF_TreatmentOptions::TF_TreatmentOptions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("F_SelectingAirBreakGasSupply");
    DrawOwnFrame(this);
    auto* v = new QVBoxLayout(this);
    v->addWidget(dialogTitle("Treatment Options", this));
    auto* gas = new QGroupBox("Primary Chamber Gas Supply", this);
    auto* gl = new QHBoxLayout(gas);
    auto* o2 = MakeTouchButton("O2", "btn_O2", gas);
    auto* air = MakeTouchButton("Air", "btn_Air", gas);
    gl->addWidget(o2);
    gl->addWidget(air);
    auto* method = new QGroupBox("Air Break Method", this);
    auto* ml = new QHBoxLayout(method);
    auto* mask = MakeTouchButton("Mask", "btn_Mask", method);
    auto* flood = MakeTouchButton("Flood", "btn_Flood", method);
    ml->addWidget(mask);
    ml->addWidget(flood);
    v->addWidget(gas);
    v->addWidget(method);
    // O2, Mask and Flood stay pressed once clicked, while Air is not made checkable.
    for (QPushButton* b : {o2, mask, flood})
        b->setCheckable(true);
    connect(o2, &QPushButton::clicked, this, [this] {
        chosen_.primaryGasOxygen = true;
        gasChosen_ = true;
    });
    connect(air, &QPushButton::clicked, this, [this] { choose(false, false); });
    // Mask and Flood do nothing until O2 has been pressed.
    connect(mask, &QPushButton::clicked, this, [this] {
        if (gasChosen_)
            choose(true, true);
    });
    connect(flood, &QPushButton::clicked, this, [this] {
        if (gasChosen_)
            choose(true, false);
    });
    TranslateNewWindow(this);
}

void TF_TreatmentOptions::choose(bool oxygen, bool mask) {
    chosen_.primaryGasOxygen = oxygen;
    chosen_.maskMethod = mask;
    accept();
}

// The exec() result is ignored. If the dialog closes without Air, Mask or Flood, the caller gets
// whatever chosen_ holds, which is its initial values, or primaryGasOxygen set if only O2 was
// pressed.
app::TreatmentOptions TF_TreatmentOptions::ask() {
    if (auto& f = seam<app::TreatmentOptions()>())
        return f();
    exec();
    return chosen_;
}

void TF_TreatmentOptions::setAutoAnswer(std::function<app::TreatmentOptions()> answer) {
    seam<app::TreatmentOptions()>() = std::move(answer);
}

} // namespace quorvel::ui
