// "Treatment Options": the primary gas and the air-break method, asked before a run starts.
#pragma once

#include "app/SessionQuestions.h"

#include <QDialog>

#include <functional>

namespace quorvel::ui {

class TF_TreatmentOptions : public QDialog {
    Q_OBJECT
public:
    explicit TF_TreatmentOptions(QWidget* parent = nullptr);
    app::TreatmentOptions ask();
    void choose(bool oxygen, bool mask);
    static void setAutoAnswer(std::function<app::TreatmentOptions()> answer);

private:
    app::TreatmentOptions chosen_;
    bool gasChosen_ = false;
};

} // namespace quorvel::ui
