// The recovery screen: shown at the start when a file the console needs is missing or the
// database cannot be opened. The operator restores the automatic backup set, a set from a chosen
// folder, or ends the program. Each button ends the screen, whatever its outcome.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

namespace quorvel::store {
struct RecoveryOutcome;
}

namespace quorvel::ui {

class TF_RecoveryForm : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        std::function<store::RecoveryOutcome()> automatic;
        std::function<store::RecoveryOutcome(const std::string& folder)> manual;
        // The directory dialog "Backup Destination"; empty when cancelled.
        std::function<QString()> chooseFolder;
    };
    enum class Choice { None, Automatic, Manual, Terminate };

    TF_RecoveryForm(Actions actions, QWidget* parent = nullptr);

    // The button pressed, and whether its recovery opened the database again.
    Choice choice() const { return choice_; }
    bool recovered() const { return recovered_; }

    void automaticRecovery();
    void manualRecovery();
    void terminate();

private:
    void finish(Choice choice, const store::RecoveryOutcome* outcome);

    Actions actions_;
    Choice choice_ = Choice::None;
    bool recovered_ = false;
};

} // namespace quorvel::ui
