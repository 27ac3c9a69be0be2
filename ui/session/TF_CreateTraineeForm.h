// "Create Patient", reached from Run Information: a new patient's hospital ID and identifier.
#pragma once

#include "common/Clock.h"

#include <QDialog>

#include <functional>

class QLineEdit;

namespace quorvel::store {
class Database;
}

namespace quorvel::ui {

class TF_CreateTraineeForm : public QDialog {
    Q_OBJECT
public:
    TF_CreateTraineeForm(store::Database& db, Clock& clock, QWidget* parent = nullptr);
    // True when the patient was stored.
    bool ask();
    // OK: stores the patient when both boxes are filled, else focuses the empty one.
    bool tryAccept();
    QLineEdit* hospitalIdBox() const { return edt_HospitalID; }
    QLineEdit* identifierBox() const { return edt_Identifier; }

    static void setAutoAnswer(std::function<bool(TF_CreateTraineeForm&)> answer);

private:
    store::Database& db_;
    Clock& clock_;
    QLineEdit* edt_HospitalID;
    QLineEdit* edt_Identifier;
};

} // namespace quorvel::ui
