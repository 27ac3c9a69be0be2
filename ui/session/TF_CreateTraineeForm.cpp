/*
 * A frameless modal dialog collects a new patient's hospital ID and identifier, and on OK stores
 * them through people::CreatePatient, using the injected clock's current time. tryAccept is the OK
 * action wired into the keyboard foot. It keeps the dialog open until both boxes hold text and the
 * ID parses. ask() runs the dialog, or a registered auto-answer in its place, and clears the
 * keyboard target afterwards.
 */
#include "ui/session/TF_CreateTraineeForm.h"

#include "common/Clock.h"
#include "people/RunSetup.h"
#include "people/Users.h"
#include "store/SqlDatabase.h"
#include "ui/shell/DialogParts.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TouchStyle.h"

#include <QApplication>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quorvel::ui {

using namespace dialog_parts;

TF_CreateTraineeForm::TF_CreateTraineeForm(store::Database& db, Clock& clock, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), db_(db), clock_(clock) {
    setObjectName("F_CreateTraineeForm");
    setWindowTitle("Create Patient");
    DrawOwnFrame(this);
    auto* v = new QVBoxLayout(this);
    v->addWidget(dialogTitle("Create Patient", this));
    auto* g = new QGridLayout;
    g->addWidget(new QLabel("Hospital ID:", this), 0, 0);
    edt_HospitalID = new QLineEdit(this);
    edt_HospitalID->setObjectName("edt_HospitalID");
    // Only non-negative whole numbers up to the largest 32-bit int are accepted while typing, so a
    // stored ID never exceeds 2147483647.
    edt_HospitalID->setValidator(new QIntValidator(0, 2147483647, edt_HospitalID));
    SetPointSize(edt_HospitalID, kTouchFontPoint);
    g->addWidget(edt_HospitalID, 0, 1);
    g->addWidget(new QLabel("Identifier:", this), 1, 0);
    edt_Identifier = new QLineEdit(this);
    edt_Identifier->setObjectName("edt_Identifier");
    edt_Identifier->setMaxLength(20);
    SetPointSize(edt_Identifier, kTouchFontPoint);
    g->addWidget(edt_Identifier, 1, 1);
    v->addLayout(g);
    AddKeyboardFoot(this, v, [this] { tryAccept(); });
    TranslateNewWindow(this);
    // Whichever of the two boxes gains focus becomes the keyboard target. Each box is the
    // connection's context object, so the connection ends when the box is destroyed.
    for (QLineEdit* e : {edt_HospitalID, edt_Identifier}) {
        connect(qApp, &QApplication::focusChanged, e, [e](QWidget*, QWidget* now) {
            if (now == e)
                TF_Keyboard::setTarget(e);
        });
    }
    TF_Keyboard::setTarget(edt_HospitalID);
    edt_HospitalID->setFocus();
}

bool TF_CreateTraineeForm::tryAccept() {
    // The boxes are checked in order, so an empty hospital ID is reported before an empty
    // identifier. Text made only of spaces counts as empty.
    for (QLineEdit* e : {edt_HospitalID, edt_Identifier}) {
        if (e->text().trimmed().isEmpty()) {
            e->setFocus();
            TF_Keyboard::setTarget(e);
            return false;
        }
    }
    bool ok = false;
    const qlonglong hospitalId = edt_HospitalID->text().toLongLong(&ok);
    // Text that does not parse as a number keeps the dialog open, with focus on the ID box.
    if (!ok) {
        edt_HospitalID->setFocus();
        return false;
    }
    // The identifier is stored trimmed. The creation time is whatever clock_ reports at the moment
    // OK succeeds.
    people::CreatePatient(db_, edt_Identifier->text().trimmed().toStdString(), hospitalId,
                          clock_.now());
    accept();
    return true;
}

// When an auto-answer is registered it replaces exec(), and its return value is returned as
// "stored". In both paths the keyboard target is cleared, so the keyboard is not left pointing at
// a box of this form once the form closes.
bool TF_CreateTraineeForm::ask() {
    bool stored;
    if (auto& f = seam<bool(TF_CreateTraineeForm&)>())
        stored = f(*this);
    else
        stored = exec() == QDialog::Accepted;
    TF_Keyboard::setTarget(nullptr);
    return stored;
}

// ask() calls the registered function instead of exec() for as long as the function is non-empty,
// and an empty function brings exec() back.
void TF_CreateTraineeForm::setAutoAnswer(std::function<bool(TF_CreateTraineeForm&)> answer) {
    seam<bool(TF_CreateTraineeForm&)>() = std::move(answer);
}

} // namespace quorvel::ui
