/*
 * Builds the Save Profile dialog and decides when it may close with OK. ask() refills the list of
 * stored profile names from the database, then either runs the dialog modally or, when a test
 * answer is set, hands the prepared dialog to that function instead. A touch or a row change in
 * the list copies that profile's name and description into the boxes. OK and the keyboard's ENTER
 * both go through tryAccept, which accepts only a non-empty name and asks before overwriting a
 * stored one. Focus moving into either box points the on-screen keyboard at that box.
 */
#include "ui/profiles/TF_SaveProfileForm.h"

#include "profiles/ProfileStore.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::ui {

namespace {

// A function-local static, so the test answer is shared by every dialog and stays set until
// setAutoAnswer replaces it; an empty function means the real dialog is shown.
std::function<bool(TF_SaveProfileForm&)>& autoAnswer() {
    static std::function<bool(TF_SaveProfileForm&)> f;
    return f;
}

// Labels and titles are written in English and looked up in the current language here.
QString en(const char* english) {
    return Translation::fromEnglish(QString::fromUtf8(english));
}

} // namespace

TF_SaveProfileForm::TF_SaveProfileForm(store::Database& db, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), db_(db) {
    setObjectName("F_SaveProfileForm");
    setWindowTitle(en("Save Profile"));
    DrawOwnFrame(this);
    auto* v = new QVBoxLayout(this);
    v->setSpacing(4);
    auto* title = new QLabel(en("Save Profile"), this);
    title->setObjectName("lbl_Title");
    SetPointSize(title, 14, true);
    v->addWidget(title);

    auto* top = new QHBoxLayout;
    lb_Names = new QListWidget(this);
    lb_Names->setObjectName("lb_Names");
    SetPointSize(lb_Names, 12);
    lb_Names->setFixedWidth(230);
    KeepUntranslated(lb_Names);
    top->addWidget(lb_Names);
    auto* boxes = new QGridLayout;
    auto* nameLabel = new QLabel(en("Profile Name"), this);
    auto* descriptionLabel = new QLabel(en("Description"), this);
    saveProfileNameEB = new QLineEdit(this);
    saveProfileNameEB->setObjectName("saveProfileNameEB");
    // The boxes cap input at kNameLength (20) and kDescriptionLength (50) characters.
    saveProfileNameEB->setMaxLength(kNameLength);
    saveDescriptionEB = new QLineEdit(this);
    saveDescriptionEB->setObjectName("saveDescriptionEB");
    saveDescriptionEB->setMaxLength(kDescriptionLength);
    for (QWidget* w :
         {static_cast<QWidget*>(nameLabel), static_cast<QWidget*>(descriptionLabel),
          static_cast<QWidget*>(saveProfileNameEB), static_cast<QWidget*>(saveDescriptionEB)})
        SetPointSize(w, 13);
    boxes->addWidget(nameLabel, 0, 0);
    boxes->addWidget(saveProfileNameEB, 1, 0);
    boxes->addWidget(descriptionLabel, 2, 0);
    boxes->addWidget(saveDescriptionEB, 3, 0);
    boxes->setRowStretch(4, 1);
    top->addLayout(boxes, 1);
    v->addLayout(top, 1);
    // ENTER on the on-screen keyboard takes the same path as OK, through tryAccept.
    const KeyboardFoot foot = AddKeyboardFoot(this, v, [this] { tryAccept(); });
    // Key legends are what the keys type, in any language.
    for (QPushButton* key : foot.keyboard->findChildren<QPushButton*>())
        KeepUntranslated(key);

    // The filter routes each box's focus-in to the keyboard; see eventFilter.
    saveProfileNameEB->installEventFilter(this);
    saveDescriptionEB->installEventFilter(this);
    // A touch on an existing profile takes its name and description, to save over it.
    auto take = [this] {
        // No current row (-1, as fillNames leaves it), or a name no longer found in the database,
        // leaves the boxes as they are.
        const int row = lb_Names->currentRow();
        if (row < 0)
            return;
        const auto rec =
            profiles::FindProfileByName(db_, lb_Names->item(row)->text().toStdString());
        if (!rec)
            return;
        saveProfileNameEB->setText(QString::fromStdString(rec->name));
        saveDescriptionEB->setText(QString::fromStdString(rec->description));
    };
    connect(lb_Names, &QListWidget::itemClicked, this, take);
    // Both signals lead here, so a click on the row that is already current still copies it even
    // though no row changes.
    connect(lb_Names, &QListWidget::currentRowChanged, this, take);
    setFixedSize(790, 560);
}

void TF_SaveProfileForm::setBoxes(const QString& name, const QString& description) {
    saveProfileNameEB->setText(name);
    saveDescriptionEB->setText(description);
}

QString TF_SaveProfileForm::name() const {
    return saveProfileNameEB->text();
}

QString TF_SaveProfileForm::description() const {
    return saveDescriptionEB->text();
}

void TF_SaveProfileForm::fillNames() {
    // Signals are blocked while the list is rebuilt, so clearing it and resetting the row to -1 do
    // not fire currentRowChanged, and the boxes keep what the editor put in them.
    lb_Names->blockSignals(true);
    lb_Names->clear();
    for (const profiles::ProfileRecord& p : profiles::ListProfiles(db_))
        lb_Names->addItem(QString::fromStdString(p.name));
    lb_Names->setCurrentRow(-1);
    lb_Names->blockSignals(false);
}

bool TF_SaveProfileForm::ask() {
    fillNames();
    if (auto& f = autoAnswer()) {
        // The result is set to Rejected first, so a test answer that never calls accept() leaves
        // the dialog reporting a cancel; the return value is the test function's answer alone.
        setResult(QDialog::Rejected);
        return f(*this);
    }
    return exec() == QDialog::Accepted;
}

void TF_SaveProfileForm::tryAccept() {
    if (saveProfileNameEB->text().isEmpty()) {
        TF_CommonDialog::Error("Profile Name", "You must specify a name for the profile!");
        saveProfileNameEB->setFocus();
        return;
    }
    // The lookup uses the exact text typed; declining the overwrite question leaves the dialog
    // open with its boxes unchanged.
    if (profiles::FindProfileByName(db_, saveProfileNameEB->text().toStdString()) &&
        !TF_CommonDialog::Confirm("Overwrite?", "Do you want to overwrite the existing profile?"))
        return;
    accept();
}

void TF_SaveProfileForm::setAutoAnswer(std::function<bool(TF_SaveProfileForm&)> answer) {
    autoAnswer() = std::move(answer);
}

bool TF_SaveProfileForm::eventFilter(QObject* watched, QEvent* event) {
    // Every FocusIn on a watched line edit retargets the keyboard; the event is still passed on,
    // so the box takes focus as usual.
    if (event->type() == QEvent::FocusIn)
        if (auto* box = qobject_cast<QLineEdit*>(watched))
            TF_Keyboard::setTarget(box);
    return QDialog::eventFilter(watched, event);
}

void TF_SaveProfileForm::showEvent(QShowEvent* event) {
    // Without a window manager nobody else centres it over the editor.
    if (QWidget* w = parentWidget())
        move(w->window()->geometry().center() - rect().center());
    QDialog::showEvent(event);
    // After the base show, the name box gets focus and the keyboard targets it, so typing starts
    // in the name.
    saveProfileNameEB->setFocus();
    TF_Keyboard::setTarget(saveProfileNameEB);
}

} // namespace quorvel::ui
