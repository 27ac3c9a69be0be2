/*
 * Lets the operator pick patients and have them archived: it writes an extract file into a chosen
 * folder and removes their runs from the console. The dialog's two lists hold patients as items
 * carrying each trainee number under kNumberRole, and ">"/"<" or a double-click move an entry from
 * one list to the other. "Extract" collects the numbers from "Selected Patients" in order and
 * passes them to the shared static extract, which RemovePatient also uses for a single patient
 * with removal on. extract checks, asks, picks a folder, archives, then reports what stayed
 * behind. setFolderChooser swaps in a function that answers the folder question in place of the
 * picker.
 */
#include "ui/patients/TF_ExtractDataForm.h"

#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_FolderPicker.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::ui {

namespace {

// Item data role under which each list entry keeps its patient's trainee number as a qlonglong;
// ExtractPatients reads it back with toLongLong.
constexpr int kNumberRole = Qt::UserRole + 1;

// Function-local static shared by every dialog and by the static RemovePatient; it stays empty
// until setFolderChooser sets it.
std::function<QString()>& folderChooser() {
    static std::function<QString()> f;
    return f;
}

// The extract goes to removable media or into the site folder, nowhere else.
QString chooseFolder(const std::string& programFolder, QWidget* parent) {
    // A chooser that is set answers in place of the picker, and its text is returned as is, so an
    // empty answer means no choice.
    if (auto& f = folderChooser())
        return f();
    return TF_FolderPicker::chooseFolder(
        Translation::fromEnglish("Select a directory"),
        QStringList{QString::fromStdString(programFolder)} + TF_FolderPicker::mediaRoots(), parent);
}

// Both lists share the touch font and stay untranslated, because their entries are patient
// identifiers.
QListWidget* makeList(const char* name, QWidget* parent) {
    auto* l = new QListWidget(parent);
    l->setObjectName(name);
    SetPointSize(l, kTouchFontPoint);
    KeepUntranslated(l);
    return l;
}

} // namespace

// The Context is moved in and kept for fill and ExtractPatients. A double-click on an entry does
// the same as the arrow button toward the other list. Close only accepts the dialog.
TF_ExtractDataForm::TF_ExtractDataForm(Context context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), context_(std::move(context)) {
    setObjectName("F_ExtractDataForm");
    setWindowTitle("Extract Data");
    DrawOwnFrame(this);
    resize(640, 440);
    auto* v = new QVBoxLayout(this);
    auto* title = new QLabel("Extract Data", this);
    title->setObjectName("lbl_Title");
    SetPointSize(title, 14, true);
    v->addWidget(title);
    auto* g = new QGridLayout;
    g->addWidget(new QLabel("Patients", this), 0, 0);
    g->addWidget(new QLabel("Selected Patients", this), 0, 2);
    lb_Patients = makeList("lb_Patients", this);
    lb_Selected = makeList("lb_Selected", this);
    g->addWidget(lb_Patients, 1, 0);
    g->addWidget(lb_Selected, 1, 2);
    auto* mid = new QVBoxLayout;
    auto* add = MakeTouchButton(">", "btn_Add", this, 60);
    auto* remove = MakeTouchButton("<", "btn_Remove", this, 60);
    KeepUntranslated(add);
    KeepUntranslated(remove);
    mid->addStretch(1);
    mid->addWidget(add);
    mid->addWidget(remove);
    mid->addStretch(1);
    g->addLayout(mid, 1, 1);
    v->addLayout(g, 1);
    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    auto* extract = MakeTouchButton("Extract", "btn_Extract", this);
    auto* close = MakeTouchButton("Close", "btn_Close", this);
    foot->addWidget(extract);
    foot->addWidget(close);
    v->addLayout(foot);
    connect(add, &QPushButton::clicked, this, [this] { addSelected(); });
    connect(remove, &QPushButton::clicked, this, [this] { removeSelected(); });
    connect(lb_Patients, &QListWidget::itemDoubleClicked, this, [this] { addSelected(); });
    connect(lb_Selected, &QListWidget::itemDoubleClicked, this, [this] { removeSelected(); });
    connect(extract, &QPushButton::clicked, this, [this] { ExtractPatients(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    TranslateNewWindow(this);
}

// Both lists are cleared, so a selection left from an earlier opening does not carry over. Each
// listed patient shows its identifier and carries its trainee number under kNumberRole.
void TF_ExtractDataForm::fill(people::PatientFilter filter) {
    lb_Patients->clear();
    lb_Selected->clear();
    for (const auto& p : people::ListPatients(context_.db(), filter)) {
        auto* item = new QListWidgetItem(QString::fromStdString(p.identifier), lb_Patients);
        item->setData(kNumberRole, QVariant::fromValue<qlonglong>(p.traineeNumber));
    }
}

// Fills before exec, so the lists match the filter at the moment of opening; exec blocks until
// Close.
void TF_ExtractDataForm::openFor(people::PatientFilter filter) {
    fill(filter);
    exec();
}

// Does nothing when the source list has no current row. Example: with 3 entries, taking row 2
// leaves row 1 current, and taking row 0 leaves the new row 0 current.
void TF_ExtractDataForm::moveEntry(QListWidget* from, QListWidget* to) {
    const int row = from->currentRow();
    if (row < 0)
        return;
    to->addItem(from->takeItem(row));
    // The highlight goes to the entry before, or the first, or nowhere.
    if (from->count() == 0)
        from->setCurrentRow(-1);
    else
        from->setCurrentRow(row == 0 ? 0 : row - 1);
}

void TF_ExtractDataForm::addSelected() {
    moveEntry(lb_Patients, lb_Selected);
}

void TF_ExtractDataForm::removeSelected() {
    moveEntry(lb_Selected, lb_Patients);
}

// Steps run in a fixed order, and any refusal or "No" returns false before anything is written:
// empty input, the archive refusal, the confirmation, the folder, the overwrite question, then the
// archive itself. With remove set, question is the patient identifier; without it, question is the
// whole confirmation text.
bool TF_ExtractDataForm::extract(const Context& context, std::vector<std::int64_t> patients,
                                 bool remove, const QString& question, QWidget* parent) {
    if (patients.empty()) {
        TF_CommonDialog::Error("Empty Listbox", "Select at least one patient to extract");
        return false;
    }
    auto& dialog = TF_CommonDialog::instance();
    // A run under way or waiting for its restore still writes rows of these patients.
    if (const std::string why = people::ArchiveRefusal(context.programFolder); !why.empty()) {
        dialog.ShowErrorDetail("Error", QString::fromStdString(why));
        dialog.exec();
        return false;
    }
    if (remove) {
        // The identifier stands untranslated between the two translated halves.
        dialog.ShowConfirmWithDetail(
            "Loss of Data", "Do you really want to remove the selected patient: ",
            question + "? " +
                Translation::fromEnglish("All data of selected patient will be deleted from "
                                         "this computer and archived on Archiving System"));
    } else {
        dialog.ShowConfirm("Loss of Data", question);
    }
    // Any answer other than Yes, including closing the dialog, ends the extraction.
    if (dialog.exec() != TF_CommonDialog::kYes)
        return false;
    const QString folder = chooseFolder(context.programFolder, parent);
    if (folder.isEmpty())
        return false;
    if (QFileInfo::exists(QDir(folder).filePath(people::kExtractFileName)) &&
        !TF_CommonDialog::Confirm("File Already Exists",
                                  "ExtractedData.txt file already exists in the given directory. "
                                  "Are you sure you want to overwrite?"))
        return false;
    // The numbers are moved into the request; patients is not used after this.
    people::ArchiveRequest request{std::move(patients), remove, folder.toStdString(),
                                   context.programFolder, context.serialNumber};
    const people::ArchiveResult r = people::ArchivePatients(context.db(), request);
    if (!r.ok) {
        dialog.ShowErrorDetail("Error", QString::fromStdString(r.error));
        dialog.exec();
        return false;
    }
    // On success the return is true even when the warnings below follow, because the extract file
    // was written.
    TF_CommonDialog::Info("Extracted Successfully",
                          "Created 'ExtractedData.txt' file successfully on given directory!");
    // What stayed on the console, so that nobody takes it for archived and gone.
    QStringList kept;
    // Example: with runsKept 2, the line reads "2 shared run(s) stay on this computer for their
    // other patient."
    if (r.runsKept)
        kept << Translation::fromEnglish(
                    "%1 shared run(s) stay on this computer for their other patient.")
                    .arg(r.runsKept);
    for (const auto& f : r.leftFiles)
        kept << Translation::fromEnglish("The file %1 could not be deleted.")
                    .arg(QString::fromStdString(f));
    for (const auto& f : r.unreadFiles)
        kept << Translation::fromEnglish(
                    "The file %1 could not be read whole and stays on this computer.")
                    .arg(QString::fromStdString(f));
    // All leftovers are shown together in one warning, one per line, and only when there is at
    // least one.
    if (!kept.empty()) {
        dialog.ShowErrorDetail("Warning", kept.join('\n'));
        dialog.exec();
    }
    return true;
}

// Patients are passed in the order they appear in "Selected Patients". remove is false here, so
// patient records are kept.
bool TF_ExtractDataForm::ExtractPatients() {
    std::vector<std::int64_t> patients;
    patients.reserve(static_cast<std::size_t>(lb_Selected->count()));
    for (int i = 0; i < lb_Selected->count(); ++i)
        patients.push_back(lb_Selected->item(i)->data(kNumberRole).toLongLong());
    const bool done =
        extract(context_, std::move(patients), false,
                "Do you really want to archive the selected patient? All runs data of selected "
                "patient(s) will be deleted from this computer and archived on Archiving System",
                this);
    // The selected list is emptied only on success, so after a refusal or a failure the same
    // choice can be tried again. Entries moved out of "Patients" do not come back.
    if (done)
        lb_Selected->clear();
    return done;
}

// Runs the same extraction for one patient with removal on, and uses the identifier as the detail
// of the confirmation.
bool TF_ExtractDataForm::RemovePatient(const Context& context, std::int64_t traineeNumber,
                                       const std::string& identifier, QWidget* parent) {
    return extract(context, {traineeNumber}, true, QString::fromStdString(identifier), parent);
}

// Applies to every later extraction in the process until it is set again; an empty function brings
// the folder picker back.
void TF_ExtractDataForm::setFolderChooser(std::function<QString()> chooser) {
    folderChooser() = std::move(chooser);
}

} // namespace quorvel::ui
