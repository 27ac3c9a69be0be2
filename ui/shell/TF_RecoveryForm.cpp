/*
 * Builds a modal, frameless recovery dialog with an error icon, four lines of explanation and
 * three touch buttons, each wired to one of the public slots. The two recovery slots run the
 * caller's Actions under a wait cursor. All three paths end in finish, which records the choice
 * and sets recovered from the outcome. It shows the outcome's error when the recovery failed and
 * closes the dialog as Accepted only on success, so the caller reads choice() and recovered()
 * after exec returns.
 */
#include "ui/shell/TF_RecoveryForm.h"

#include "store/Backup.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quorvel::ui {

TF_RecoveryForm::TF_RecoveryForm(Actions actions, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), actions_(std::move(actions)) {
    setObjectName("F_Recovery");
    setWindowTitle("Recovery");
    setModal(true);
    DrawOwnFrame(this);
    auto* picture = new QLabel(this);
    picture->setObjectName("img_Error");
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(64, 64));
    auto* text = new QVBoxLayout;
    const char* lines[] = {"One or more files that are required to run the software is missing.",
                           "- You can choose to recover using the automatic backup",
                           "- Or you can choose to recover using a manual backup",
                           "- Or you can terminate the software"};
    // The first line, which states the problem, is set bold; the three options follow it at normal
    // weight.
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(lines[i], this);
        l->setObjectName(QString("lbl_Line%1").arg(i));
        l->setWordWrap(true);
        SetPointSize(l, kTouchFontPoint, i == 0);
        text->addWidget(l);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    // Stretch 1 gives the text all the width the icon leaves, so the wrapped lines fill the fixed
    // 640 px width.
    top->addLayout(text, 1);
    auto* automatic = MakeTouchButton("Automatic Recovery", "btn_AutomaticRecovery", this, 190);
    auto* manual = MakeTouchButton("Manual Recovery", "btn_ManualRecovery", this, 190);
    auto* quit = MakeTouchButton("Terminate", "btn_Terminate", this, 150);
    connect(automatic, &QPushButton::clicked, this, &TF_RecoveryForm::automaticRecovery);
    connect(manual, &QPushButton::clicked, this, &TF_RecoveryForm::manualRecovery);
    connect(quit, &QPushButton::clicked, this, &TF_RecoveryForm::terminate);
    auto* row = new QHBoxLayout;
    row->addWidget(automatic);
    row->addWidget(manual);
    // The stretch pushes Terminate to the right edge, apart from the two recovery buttons.
    row->addStretch();
    row->addWidget(quit);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    layout->addLayout(top);
    layout->addLayout(row);
    setFixedWidth(640);
}

void TF_RecoveryForm::automaticRecovery() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const store::RecoveryOutcome outcome = actions_.automatic();
    // The cursor is restored before finish, so an error dialog from a failed outcome shows with
    // the normal cursor.
    QApplication::restoreOverrideCursor();
    finish(Choice::Automatic, &outcome);
}

void TF_RecoveryForm::manualRecovery() {
    // A missing chooseFolder action counts the same as a cancelled folder dialog.
    const QString folder = actions_.chooseFolder ? actions_.chooseFolder() : QString();
    if (folder.isEmpty()) {
        // Nothing restored; the screen ends all the same.
        finish(Choice::Manual, nullptr);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const store::RecoveryOutcome outcome = actions_.manual(folder.toStdString());
    QApplication::restoreOverrideCursor();
    finish(Choice::Manual, &outcome);
}

void TF_RecoveryForm::terminate() {
    finish(Choice::Terminate, nullptr);
}

void TF_RecoveryForm::finish(Choice choice, const store::RecoveryOutcome* outcome) {
    choice_ = choice;
    // A null outcome (cancelled folder or Terminate) gives false. For example, Terminate leaves
    // choice Terminate, recovered false and a Rejected result.
    recovered_ = outcome && outcome->ok;
    if (outcome && !outcome->ok)
        TF_CommonDialog::Error(QString::fromStdString(outcome->title),
                               QString::fromStdString(outcome->message));
    // done ends the dialog's exec with Accepted only when a recovery reported ok.
    done(recovered_ ? Accepted : Rejected);
}

} // namespace quorvel::ui
