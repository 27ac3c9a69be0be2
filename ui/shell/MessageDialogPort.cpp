/*
 * Turns each engine error or notice into a fresh TF_CommonDialog, converting the standard strings
 * to QString and showing the dialog without blocking.
 */
#include "ui/shell/MessageDialogPort.h"

#include "ui/shell/TF_CommonDialog.h"

namespace quorvel::ui {

namespace {

TF_CommonDialog* newDialog(QWidget* parent) {
    auto* d = new TF_CommonDialog(parent);
    // The port keeps no pointer to its dialogs; each one deletes itself once it is closed.
    d->setAttribute(Qt::WA_DeleteOnClose);
    return d;
}

} // namespace

void MessageDialogPort::ShowError(const std::string& title, const std::string& text) {
    TF_CommonDialog* d = newDialog(parent_);
    d->ShowError(QString::fromStdString(title), QString::fromStdString(text));
    d->showWithoutBlocking();
}

void MessageDialogPort::ShowInfo(const std::string& title, const std::string& text) {
    TF_CommonDialog* d = newDialog(parent_);
    d->ShowInfo(QString::fromStdString(title), QString::fromStdString(text));
    d->showWithoutBlocking();
}

} // namespace quorvel::ui
