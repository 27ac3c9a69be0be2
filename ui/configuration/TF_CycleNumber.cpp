/*
 * A modal keypad dialog that opens showing the database's current cycle count, selected and
 * focused in the edit box. ENTER parses the trimmed text as a 64-bit integer and passes it to
 * app::SetCycleNumber, and the dialog closes as accepted only when both steps succeed. ESC rejects
 * it without storing anything.
 */
#include "ui/configuration/TF_CycleNumber.h"

#include "app/CycleNumber.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_Keypad.h"
#include "ui/shell/TouchStyle.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quorvel::ui {

TF_CycleNumber::TF_CycleNumber(store::Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName("F_CycleNumber");
    setWindowTitle("Change Cycle Number");
    setModal(true);
    DrawOwnFrame(this);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Total Number of Cycles Run", this);
    SetPointSize(group, kTouchFontPoint);
    auto* gl = new QVBoxLayout(group);
    edt_CycleNumber = new QLineEdit(group);
    edt_CycleNumber->setObjectName("edt_CycleNumber");
    edt_CycleNumber->setMaxLength(10);
    SetPointSize(edt_CycleNumber, 18, true);
    KeepUntranslated(edt_CycleNumber);
    gl->addWidget(edt_CycleNumber);
    layout->addWidget(group);
    auto* keypad = new TF_Keypad(this);
    layout->addWidget(keypad);
    connect(keypad, &TF_Keypad::enterPressed, this, &TF_CycleNumber::enterPressed);
    connect(keypad, &TF_Keypad::escPressed, this, &QDialog::reject);
    TranslateNewWindow(this);
    // The stored count is loaded after TranslateNewWindow, and the edit box is kept out of
    // translation, so the figure shows exactly as read.
    edt_CycleNumber->setText(QString::number(app::CycleNumber(db_)));
    edt_CycleNumber->selectAll();
    edt_CycleNumber->setFocus();
}

void TF_CycleNumber::enterPressed() {
    bool ok = false;
    const qlonglong value = edt_CycleNumber->text().trimmed().toLongLong(&ok);
    // Text that is not a whole number (empty, or "12a") and a value SetCycleNumber refuses both
    // give the same message, and the dialog stays open so the number can be typed again.
    if (!ok || !app::SetCycleNumber(db_, value)) {
        TF_CommonDialog::Error("Change Cycle Number", "Please enter a whole number from 0 up");
        return;
    }
    accept();
}

} // namespace quorvel::ui
