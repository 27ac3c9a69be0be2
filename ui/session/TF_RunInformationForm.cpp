/*
 * A frameless dialog collects the patients in the chamber and the note for a run. available_
 * mirrors traineesAvailableLB row for row, and chamber_ mirrors chamberTraineesLB, so every add
 * and remove changes the vector and the list at the same index. The note comes either from the
 * free-text box or from the predefined list. predefinedActive_ records which one, and focusing or
 * pressing either control switches it. OK is enabled only while chamber_.okEnabled() holds. ask()
 * returns a copy of the chamber list and the chosen note text, or nothing.
 */
#include "ui/session/TF_RunInformationForm.h"

#include "common/Clock.h"
#include "people/Users.h"
#include "store/SqlDatabase.h"
#include "ui/session/TF_CreateTraineeForm.h"
#include "ui/shell/DialogParts.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::ui {

using namespace dialog_parts;

TF_RunInformationForm::TF_RunInformationForm(store::Database& db, int runNumber,
                                             const std::vector<std::string>& predefinedNotes,
                                             Clock& clock, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), db_(db), clock_(clock),
      runNumber_(runNumber) {
    setObjectName("F_RunInformationForm");
    setWindowTitle("Run Information");
    DrawOwnFrame(this);
    auto* v = new QVBoxLayout(this);
    v->setSpacing(2);
    v->setContentsMargins(8, 4, 8, 4);
    auto* head = new QHBoxLayout;
    head->addWidget(dialogTitle("Run Information", this));
    head->addStretch();
    auto* run = new QLabel(this);
    run->setObjectName("lbl_RunNumber");
    KeepUntranslated(run);
    SetPointSize(run, 13, true);
    head->addWidget(run);
    v->addLayout(head);

    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    lbl_Available = new QLabel(this);
    lbl_Available->setObjectName("lbl_Available");
    KeepUntranslated(lbl_Available);
    left->addWidget(lbl_Available);
    traineesAvailableLB = new QListWidget(this);
    traineesAvailableLB->setObjectName("traineesAvailableLB");
    traineesAvailableLB->setMaximumHeight(110);
    SetPointSize(traineesAvailableLB, 12);
    left->addWidget(traineesAvailableLB);
    lists->addLayout(left, 1);
    auto* mid = new QVBoxLayout;
    mid->setSpacing(2);
    btn_Add = MakeTouchButton(">", "btn_Add", this, 64);
    btn_Remove = MakeTouchButton("<", "btn_Remove", this, 64);
    KeepUntranslated(btn_Add);
    KeepUntranslated(btn_Remove);
    auto* create = MakeTouchButton("Create", "btn_Create", this, 64);
    mid->addStretch();
    mid->addWidget(btn_Add);
    mid->addWidget(btn_Remove);
    mid->addWidget(create);
    mid->addStretch();
    lists->addLayout(mid);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("Patients In The Chamber", this));
    chamberTraineesLB = new QListWidget(this);
    chamberTraineesLB->setObjectName("chamberTraineesLB");
    chamberTraineesLB->setMaximumHeight(110);
    SetPointSize(chamberTraineesLB, 12);
    right->addWidget(chamberTraineesLB);
    lists->addLayout(right, 1);
    v->addLayout(lists, 1);

    auto* notes = new QGridLayout;
    notes->addWidget(new QLabel("Notes", this), 0, 0);
    descriptionEB = new QLineEdit(this);
    descriptionEB->setObjectName("descriptionEB");
    descriptionEB->setMaxLength(255);
    SetPointSize(descriptionEB, 12);
    notes->addWidget(descriptionEB, 0, 1);
    notes->addWidget(new QLabel("Predefined", this), 1, 0);
    cb_PredefinedNote = new QListWidget(this);
    cb_PredefinedNote->setObjectName("cb_PredefinedNote");
    cb_PredefinedNote->setWordWrap(true);
    cb_PredefinedNote->setMaximumHeight(40);
    for (const std::string& n : predefinedNotes)
        cb_PredefinedNote->addItem(QString::fromStdString(n));
    if (cb_PredefinedNote->count() > 0)
        cb_PredefinedNote->setCurrentRow(0);
    notes->addWidget(cb_PredefinedNote, 1, 1);
    v->addLayout(notes);

    // The OK callback checks chamber_.okEnabled() itself rather than relying on btn_OK's enabled
    // state. The .ok member of the returned parts is kept so that updateOk can toggle the button.
    btn_OK = AddKeyboardFoot(this, v, [this] {
                 if (chamber_.okEnabled())
                     accept();
             }).ok;

    connect(btn_Add, &QPushButton::clicked, this, &TF_RunInformationForm::addSelected);
    connect(btn_Remove, &QPushButton::clicked, this, &TF_RunInformationForm::removeSelected);
    connect(create, &QPushButton::clicked, this, &TF_RunInformationForm::createPatient);
    connect(traineesAvailableLB, &QListWidget::itemDoubleClicked, this,
            &TF_RunInformationForm::addSelected);
    connect(chamberTraineesLB, &QListWidget::itemDoubleClicked, this,
            &TF_RunInformationForm::removeSelected);
    // The predefined list's viewport needs its own filter because a QListWidget's mouse presses
    // arrive at the viewport, not at the widget. The available list is filtered for type-ahead
    // keys.
    descriptionEB->installEventFilter(this);
    cb_PredefinedNote->installEventFilter(this);
    cb_PredefinedNote->viewport()->installEventFilter(this);
    traineesAvailableLB->installEventFilter(this);

    KeepUntranslated(cb_PredefinedNote);
    KeepUntranslated(traineesAvailableLB);
    KeepUntranslated(chamberTraineesLB);
    TranslateNewWindow(this);
    run->setText(inLanguage("Run") + " #" + QString::number(runNumber));

    // The form opens with the free-text note active, and the keyboard already typing into it.
    setNoteSourcePredefined(false);
    TF_Keyboard::setTarget(descriptionEB);
    PreparePatientList();
    updateOk();
    // The timer is started here so that the first elapsed() call in typeAhead reads a running
    // timer.
    typedSince_.start();
    setMinimumSize(790, 590);
}

// Pressing or focusing either note control selects it as the note source. A single letter or digit
// typed in the available list is consumed, so QListWidget's own keyboard search does not also move
// the selection.
bool TF_RunInformationForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
        if (watched == descriptionEB)
            setNoteSourcePredefined(false);
        else if (watched == cb_PredefinedNote || watched == cb_PredefinedNote->viewport())
            setNoteSourcePredefined(true);
    }
    if (watched == traineesAvailableLB && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1 && text[0].isLetterOrNumber()) {
            typeAhead(text[0]);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The active source gets a white background and the other one grey. The keyboard target is cleared
// while the predefined list is active, since that list takes no typing.
void TF_RunInformationForm::setNoteSourcePredefined(bool predefined) {
    predefinedActive_ = predefined;
    descriptionEB->setStyleSheet(predefined ? "background: #d0d0d0;" : "background: white;");
    cb_PredefinedNote->setStyleSheet(predefined ? "background: white;" : "background: #d0d0d0;");
    TF_Keyboard::setTarget(predefined ? nullptr : descriptionEB);
}

// The list is rebuilt from the database, and patients already in chamber_ are skipped by
// traineeNumber. The total counts every active patient, so with 5 active and 2 in the chamber the
// list shows 3 rows under "(total 5)". Add and remove stay enabled whenever total > 0.
void TF_RunInformationForm::PreparePatientList() {
    traineesAvailableLB->clear();
    available_.clear();
    const std::vector<people::ChamberEntry> active = people::ActivePatients(db_);
    const int total = static_cast<int>(active.size());
    for (const people::ChamberEntry& e : active) {
        bool inChamber = false;
        for (const auto& c : chamber_.entries())
            inChamber = inChamber || c.traineeNumber == e.traineeNumber;
        if (inChamber)
            continue;
        available_.push_back(e);
        traineesAvailableLB->addItem(QString::fromStdString(e.identifier));
    }
    lbl_Available->setText(inLanguage("Active Patients Available (total ") +
                           QString::number(total) + ")");
    btn_Add->setEnabled(total > 0);
    btn_Remove->setEnabled(total > 0);
    if (traineesAvailableLB->count() > 0)
        traineesAvailableLB->setCurrentRow(0);
}

// A list row is an index into available_. ChamberList::add receives confirm and error callbacks
// that show the common dialogs, and the patient leaves the available side only when add reports
// success.
void TF_RunInformationForm::addSelected() {
    const int row = traineesAvailableLB->currentRow();
    if (row < 0 || row >= static_cast<int>(available_.size()))
        return;
    const people::ChamberEntry e = available_[row];
    const bool added = chamber_.add(
        e,
        [](const std::string& t, const std::string& x) {
            return TF_CommonDialog::Confirm(QString::fromStdString(t), QString::fromStdString(x));
        },
        [](const std::string& t, const std::string& x) {
            TF_CommonDialog::Error(QString::fromStdString(t), QString::fromStdString(x));
        });
    if (added) {
        available_.erase(available_.begin() + row);
        // takeItem hands the item over to the caller, so it is deleted here.
        delete traineesAvailableLB->takeItem(row);
        chamberTraineesLB->addItem(QString::fromStdString(e.identifier));
    }
    updateOk();
}

// A row in the chamber list equals the same index in chamber_.entries(). The removed patient is
// appended to the end of the available list, not returned to its earlier position.
void TF_RunInformationForm::removeSelected() {
    const int row = chamberTraineesLB->currentRow();
    if (row < 0 || row >= static_cast<int>(chamber_.entries().size()))
        return;
    const people::ChamberEntry e = chamber_.entries()[row];
    chamber_.remove(row);
    delete chamberTraineesLB->takeItem(row);
    available_.push_back(e);
    traineesAvailableLB->addItem(QString::fromStdString(e.identifier));
    updateOk();
}

// A successful create rebuilds only the available list, and the chamber list is untouched. The
// create form moves the keyboard target and clears it on exit, so the current note source is
// reapplied to restore it.
void TF_RunInformationForm::createPatient() {
    TF_CreateTraineeForm form(db_, clock_, this);
    if (form.ask())
        PreparePatientList();
    setNoteSourcePredefined(predefinedActive_);
}

// Keys are compared in upper case, and a gap of more than 400 ms starts a new prefix. If the
// current row does not start with the key, the first row matching the whole typed prefix is
// picked. If it does, the next row is picked when it starts with the same key, and otherwise the
// first row with that key is picked. Example: rows ADAMS, ALLEN, BAKER with ADAMS current: A gives
// ALLEN, a later A gives ADAMS again. From BAKER, typing A then L quickly gives ADAMS and then
// ALLEN.
void TF_RunInformationForm::typeAhead(QChar key) {
    if (typedSince_.elapsed() > 400)
        typed_.clear();
    typedSince_.restart();
    const QChar k = key.toUpper();
    typed_ += k;
    const int n = traineesAvailableLB->count();
    auto startsWith = [&](int i, const QString& prefix) {
        return traineesAvailableLB->item(i)->text().toUpper().startsWith(prefix);
    };
    const int cur = traineesAvailableLB->currentRow();
    const QString curText = cur >= 0 ? traineesAvailableLB->item(cur)->text().toUpper() : "";
    int pick = -1;
    if (curText.isEmpty() || curText[0] != k) {
        for (int i = 0; i < n && pick < 0; ++i)
            if (startsWith(i, typed_))
                pick = i;
    } else if (cur + 1 < n && startsWith(cur + 1, QString(k))) {
        pick = cur + 1;
    } else {
        for (int i = 0; i < n && pick < 0; ++i)
            if (startsWith(i, QString(k)))
                pick = i;
    }
    if (pick >= 0)
        traineesAvailableLB->setCurrentRow(pick);
}

void TF_RunInformationForm::updateOk() {
    btn_OK->setEnabled(chamber_.okEnabled());
}

// An auto-answer of true still yields nothing while okEnabled() is false. With the predefined list
// active but no row selected, the note text is empty.
std::optional<app::RunInformationAnswer> TF_RunInformationForm::ask() {
    bool ok;
    if (auto& f = seam<bool(TF_RunInformationForm&)>())
        ok = f(*this) && chamber_.okEnabled();
    else
        ok = exec() == QDialog::Accepted;
    TF_Keyboard::setTarget(nullptr);
    if (!ok)
        return std::nullopt;
    app::RunInformationAnswer a;
    a.chamber = chamber_;
    a.note.predefinedActive = predefinedActive_;
    if (predefinedActive_) {
        const QListWidgetItem* item = cb_PredefinedNote->currentItem();
        a.note.text = item ? item->text().toStdString() : std::string();
    } else {
        a.note.text = descriptionEB->text().toStdString();
    }
    return a;
}

// ask() calls the registered function instead of exec() for as long as the function is non-empty.
void TF_RunInformationForm::setAutoAnswer(std::function<bool(TF_RunInformationForm&)> answer) {
    seam<bool(TF_RunInformationForm&)>() = std::move(answer);
}

} // namespace quorvel::ui
