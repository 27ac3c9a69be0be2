// The run engine's message dialog: each error or notice gets its own message dialog, shown
// without blocking so the run tick goes on, translated like every other message.
#pragma once

#include "control/MessageDialog.h"

class QWidget;

namespace quorvel::ui {

class MessageDialogPort : public control::MessageDialog {
public:
    explicit MessageDialogPort(QWidget* parent = nullptr) : parent_(parent) {}
    void ShowError(const std::string& title, const std::string& text) override;
    void ShowInfo(const std::string& title, const std::string& text) override;

private:
    QWidget* parent_;
};

} // namespace quorvel::ui
