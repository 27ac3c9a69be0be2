// A value changed only by up and down buttons ("Change Flow Rate", "Pressure Change Rate"): the
// steps and their limits come from the run engine, the dialog only shows and counts.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace quorvel::ui {

class TF_StepValueDialog : public QDialog {
    Q_OBJECT
public:
    // `title` and `label` in English; the dialog shows them in the current language.
    TF_StepValueDialog(const QString& title, const QString& label, double value,
                       QWidget* parent = nullptr);
    // A label made up in code (already in the current language), shown as it is.
    void setShownLabel(const QString& text);

    void setFormat(std::function<QString(double)> format);
    void setSteps(std::function<double(double)> up, std::function<double(double)> down);
    // The value on OK; nullopt on Cancel.
    std::optional<double> ask();

    double value() const { return value_; }
    void stepUp();
    void stepDown();

    // Test seam: the next ask() calls this with the prepared dialog instead of showing it.
    static void setAutoAnswer(std::function<std::optional<double>(TF_StepValueDialog&)> answer);

private:
    void showValue();

    double value_;
    QLabel* lbl_Label;
    QLineEdit* edt_Value;
    std::function<QString(double)> format_;
    std::function<double(double)> up_, down_;
};

} // namespace quorvel::ui
