// "Change Cycle Number": the number of treatments run, typed on the keypad.
#pragma once

#include <QDialog>

class QLineEdit;

namespace quorvel::store {
class Database;
}

namespace quorvel::ui {

class TF_CycleNumber : public QDialog {
    Q_OBJECT
public:
    explicit TF_CycleNumber(store::Database& db, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edt_CycleNumber; }
    // The keypad's ENTER: stores the number, or says why not and stays open.
    void enterPressed();

private:
    store::Database& db_;
    QLineEdit* edt_CycleNumber;
};

} // namespace quorvel::ui
