/*
 * The Patients screen: a table of patients under the chosen filter, and for the current one its
 * details, attended runs, two three-level diagnosis codes and insurance. RefreshList loads rows
 * into PatientTableModel and picks a row; currentChanged then reloads that patient from the
 * database and refills the labels, the run list and all diagnosis and insurance boxes. Every
 * action re-reads the current patient through currentPatient rather than keeping a copy.
 * insuranceTextActive_ decides whether the typed text or the combo supplies the insurance, and it
 * moves the on-screen keyboard's target. openScreen brackets exec with prepareShow and finishShow,
 * which start and stop the type-ahead timer and release the keyboard. Remove, archive and view-run
 * do nothing until their handlers are set.
 */
#include "ui/patients/TF_PatientsForm.h"

#include "store/SqlDatabase.h"
#include "ui/session/TF_CreateTraineeForm.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_Keyboard.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::ui {

using people::Diagnosis;
using people::PatientFilter;

// The grid's rows: identifier and active flag, straight from the list, so that a long list
// costs one vector and no item objects.
class PatientTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // A full model reset replaces all rows at once, and it invalidates the view's current index.
    void setRows(std::vector<people::PatientRow> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const std::vector<people::PatientRow>& rows() const { return rows_; }
    // A valid parent gets 0 rows, so the table stays flat.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 2;
    }
    // Only display text is provided. Column 0 is the identifier, and any other column is the
    // translated "True" or "False" of the active flag.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const auto& r = rows_[static_cast<size_t>(index.row())];
        if (index.column() == 0)
            return QString::fromStdString(r.identifier);
        return Translation::fromEnglish(r.active ? "True" : "False");
    }
    // Horizontal section 0 is "Identifier", and any other section is "Active".
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (role != Qt::DisplayRole || o != Qt::Horizontal)
            return {};
        return Translation::fromEnglish(section == 0 ? "Identifier" : "Active");
    }

private:
    std::vector<people::PatientRow> rows_;
};

namespace {

QString inLanguage(const std::string& english) {
    return Translation::fromEnglish(QString::fromStdString(english));
}

QComboBox* makeCombo(const char* name, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    SetPointSize(c, kTouchFontPoint);
    c->setMinimumHeight(36);
    // Together with the minimum of 4 characters, an empty combo is still wide enough for a short
    // code.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(4); // a three-digit code and room to spare
    // Codes and insurance names are data, stored as shown.
    KeepUntranslated(c);
    return c;
}

// The QSignalBlocker suppresses currentIndexChanged while the list is rebuilt, so levelChanged
// does not run for it. The box ends with nothing selected.
void fill(QComboBox* box, const std::vector<std::string>& values) {
    const QSignalBlocker block(box);
    box->clear();
    for (const auto& v : values)
        box->addItem(QString::fromStdString(v));
    box->setCurrentIndex(-1);
}

// The first entry equal to the text; unchanged when none is.
void selectText(QComboBox* box, const std::string& text) {
    const int i = box->findText(QString::fromStdString(text), Qt::MatchExactly);
    if (i >= 0)
        box->setCurrentIndex(i);
}

// Gives an empty string when nothing is selected, which is the state fill leaves behind.
std::string shown(const QComboBox* box) {
    return box->currentIndex() >= 0 ? box->currentText().toStdString() : std::string();
}

} // namespace

// The clock from the Context is passed to the type-ahead helper by reference.
TF_PatientsForm::TF_PatientsForm(Context context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), context_(std::move(context)),
      typeAhead_(*context_.clock) {
    setObjectName("F_TraineesForm");
    setWindowTitle("Patients");
    DrawOwnFrame(this);
    setMinimumSize(800, 600); // and larger on a larger panel
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 6, 8, 6);
    v->setSpacing(4);
    auto* title = new QLabel("Patients", this);
    title->setObjectName("lbl_Title");
    SetPointSize(title, 14, true);
    v->addWidget(title);

    auto* body = new QHBoxLayout;
    body->setSpacing(6);

    // Left: the list, its filters and the current patient's details.
    auto* left = new QVBoxLayout;
    gb_Patients = new QGroupBox(this);
    gb_Patients->setObjectName("gb_Patients");
    KeepUntranslated(gb_Patients);
    auto* gl = new QVBoxLayout(gb_Patients);
    model_ = new PatientTableModel(this);
    sg_Patients = new QTableView(gb_Patients);
    sg_Patients->setObjectName("sg_Patients");
    sg_Patients->setModel(model_);
    sg_Patients->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg_Patients->setSelectionMode(QAbstractItemView::SingleSelection);
    sg_Patients->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg_Patients->verticalHeader()->hide();
    sg_Patients->verticalHeader()->setDefaultSectionSize(26);
    // The identifier takes the width the Active column leaves: names are not cut.
    sg_Patients->horizontalHeader()->setStretchLastSection(false);
    sg_Patients->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    sg_Patients->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    sg_Patients->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room at the sides of a cell: a short word (the Active column's) is not drawn edge to edge.
    sg_Patients->setStyleSheet("QTableView { selection-background-color: #0000c0; "
                               "selection-color: white; background: white; color: black; }"
                               "QTableView::item { padding-left: 4px; padding-right: 4px; }");
    SetPointSize(sg_Patients, 12);
    // The form watches the table's key presses for type-ahead, in eventFilter.
    sg_Patients->installEventFilter(this);
    // A double-click on a header fits that column to its header and every row. Example: if the
    // widest text is 120 pixels, the column becomes 130.
    connect(sg_Patients->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this,
            [this](int column) {
                // Widest text of the column plus 10 pixels.
                const QFontMetrics fm(sg_Patients->font());
                int widest = fm.horizontalAdvance(
                    model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
                for (int r = 0; r < model_->rowCount(); ++r)
                    widest = std::max(
                        widest, fm.horizontalAdvance(model_->index(r, column).data().toString()));
                sg_Patients->setColumnWidth(column, widest + 10);
            });
    // Every change of current row, by the user or by selectRow, reloads the patient details.
    connect(sg_Patients->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { currentChanged(); });
    gl->addWidget(sg_Patients);
    auto* filters = new QHBoxLayout;
    const std::pair<const char*, PatientFilter> filterButtons[] = {
        {"Show All", PatientFilter::All},
        {"Show Active", PatientFilter::Active},
        {"Show Inactive", PatientFilter::Inactive}};
    // Object names come from the captions, for example "Show All" becomes "btn_ShowAll".
    for (const auto& [caption, f] : filterButtons) {
        auto* b =
            MakeTouchButton(caption, QString(caption).remove(' ').prepend("btn_"), gb_Patients, 60);
        b->setMinimumHeight(44);
        SetPointSize(b, 9);
        // f = f copies the structured binding into the lambda, which cannot capture the binding
        // itself.
        connect(b, &QPushButton::clicked, this, [this, f = f] { setFilter(f); });
        filters->addWidget(b);
        filters->setSpacing(2);
    }
    gl->addLayout(filters);
    left->addWidget(gb_Patients, 1);
    auto* details = new QGridLayout;
    details->addWidget(new QLabel("Date Added:", this), 0, 0);
    lbl_DateAdded = new QLabel(this);
    lbl_DateAdded->setObjectName("lbl_DateAdded");
    KeepUntranslated(lbl_DateAdded);
    details->addWidget(lbl_DateAdded, 0, 1);
    details->addWidget(new QLabel("Hospital ID:", this), 1, 0);
    lbl_HospitalID = new QLabel(this);
    lbl_HospitalID->setObjectName("lbl_HospitalID");
    KeepUntranslated(lbl_HospitalID);
    details->addWidget(lbl_HospitalID, 1, 1);
    left->addLayout(details);
    body->addLayout(left, 36);

    // Middle: the runs the patient attended.
    auto* runs = new QGroupBox("Attended Runs", this);
    runs->setObjectName("gb_Runs");
    // Run numbers are short: the width goes to the diagnoses and the insurance.
    runs->setMaximumWidth(170);
    auto* rl = new QVBoxLayout(runs);
    lb_Runs = new QListWidget(runs);
    lb_Runs->setObjectName("lb_Runs");
    SetPointSize(lb_Runs, 11);
    lb_Runs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    KeepUntranslated(lb_Runs);
    connect(lb_Runs, &QListWidget::itemDoubleClicked, this, [this] { viewRun(); });
    rl->addWidget(lb_Runs, 1);
    auto* total = new QHBoxLayout;
    total->addWidget(new QLabel("Total:", runs));
    lbl_RunsTotal = new QLabel("0", runs);
    lbl_RunsTotal->setObjectName("lbl_RunsTotal");
    KeepUntranslated(lbl_RunsTotal);
    total->addWidget(lbl_RunsTotal, 1);
    rl->addLayout(total);
    btn_ViewRun = MakeTouchButton("View Run", "btn_ViewRun", runs, 100);
    btn_ViewRun->setEnabled(false);
    connect(btn_ViewRun, &QPushButton::clicked, this, [this] { viewRun(); });
    rl->addWidget(btn_ViewRun);
    body->addWidget(runs, 14);

    // Right: the two diagnoses and the insurance.
    auto* right = new QVBoxLayout;
    right->addWidget(buildDiagnosis("Primary Diagnosis", Diagnosis::Primary));
    right->addWidget(buildDiagnosis("Secondary Diagnosis", Diagnosis::Secondary));
    auto* ins = new QGroupBox("Insurance", this);
    ins->setObjectName("gb_Insurance");
    auto* il = new QGridLayout(ins);
    cb_Insurance = makeCombo("cb_Insurance", ins);
    // Whole names: MEDICARE and MEDICAID differ only at their end.
    cb_Insurance->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The empty first entry is the "nothing listed" choice, and DisplayICDInformation returns the
    // combo to it before each patient is shown.
    cb_Insurance->addItem(QString());
    for (const auto& c : people::InsuranceChoices())
        cb_Insurance->addItem(QString::fromStdString(c));
    cb_Insurance->installEventFilter(this);
    // activated fires only on a user's choice, so programmatic selection does not take the source
    // away from the typed text.
    connect(cb_Insurance, &QComboBox::activated, this, [this] { setInsuranceSourceText(false); });
    il->addWidget(cb_Insurance, 0, 0);
    edt_Insurance = new QLineEdit(ins);
    edt_Insurance->setObjectName("edt_Insurance");
    edt_Insurance->setMaxLength(static_cast<int>(people::kMaxCodeFieldLength));
    edt_Insurance->setMinimumHeight(36);
    SetPointSize(edt_Insurance, kTouchFontPoint);
    edt_Insurance->installEventFilter(this);
    il->addWidget(edt_Insurance, 0, 1);
    auto* saveIns = MakeTouchButton("Save", "btn_SaveInsurance", ins, 80);
    saveIns->setMinimumHeight(40);
    connect(saveIns, &QPushButton::clicked, this, [this] { saveInsurance(); });
    il->addWidget(saveIns, 1, 0);
    auto* kb = MakeTouchButton("Keyboard", "btn_Keyboard", ins, 80);
    kb->setMinimumHeight(40);
    il->addWidget(kb, 1, 1);
    right->addWidget(ins);
    body->addLayout(right, 50);
    v->addLayout(body, 1);

    auto* foot = new QHBoxLayout;
    btn_Activate = MakeTouchButton("Inactivate Patient", "btnActivate", this, 150);
    connect(btn_Activate, &QPushButton::clicked, this, [this] { toggleActive(); });
    auto* create = MakeTouchButton("Create Patient", "btn_CreatePatient", this, 140);
    connect(create, &QPushButton::clicked, this, [this] { createPatient(); });
    btn_Remove = MakeTouchButton("Remove Patient", "btn_RemovePatient", this, 140);
    // Needs both a current patient and a handler. The list is refreshed afterwards because the
    // patient may no longer exist.
    connect(btn_Remove, &QPushButton::clicked, this, [this] {
        if (auto p = currentPatient(); p && remove_) {
            remove_(p->traineeNumber);
            RefreshList();
        }
    });
    btn_Archive = MakeTouchButton("Archive Patient", "btn_ArchivePatient", this, 140);
    // The handler gets the filter currently shown, and the list is reloaded once it returns.
    connect(btn_Archive, &QPushButton::clicked, this, [this] {
        if (archive_) {
            archive_(filter_);
            RefreshList();
        }
    });
    // Remove and Archive show only when the Context asks for them; the other buttons always show.
    btn_Remove->setVisible(context_.showArchiveButtons);
    btn_Archive->setVisible(context_.showArchiveButtons);
    auto* close = MakeTouchButton("Close", "btn_Close", this, 100);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    foot->addWidget(btn_Activate);
    foot->addWidget(create);
    foot->addWidget(btn_Remove);
    foot->addWidget(btn_Archive);
    foot->addStretch(1);
    foot->addWidget(close);
    v->addLayout(foot);

    // The keyboard lies over the lower part of the screen while it is wanted.
    keyboard_ = new TF_Keyboard(this);
    keyboard_->setObjectName("keyboard");
    keyboard_->setAutoFillBackground(true);
    // Narrower keys, so that the whole keyboard fits the 800-pixel screen.
    for (auto* key : keyboard_->findChildren<QPushButton*>())
        key->setMinimumWidth(std::min(key->minimumWidth(), 50));
    keyboard_->hide();
    // Each click toggles the keyboard. Example: with a sizeHint 900 pixels wide on an 800-pixel
    // form, w becomes 792 and the keyboard is placed at x = 4. Showing it also makes the typed
    // text the insurance source.
    connect(kb, &QPushButton::clicked, this, [this] {
        keyboard_->setVisible(!keyboard_->isVisible());
        if (keyboard_->isVisible()) {
            // Over the top of the screen: the insurance box being typed into stays in sight.
            const QSize s = keyboard_->sizeHint();
            const int w = std::min(s.width(), width() - 8);
            keyboard_->setGeometry((width() - w) / 2, 4, w, s.height());
            keyboard_->raise();
            setInsuranceSourceText(true);
        }
    });
    connect(keyboard_, &TF_Keyboard::enterPressed, keyboard_, &QWidget::hide);
    connect(keyboard_, &TF_Keyboard::escPressed, keyboard_, &QWidget::hide);

    // The helper is ticked every 100 ms only between prepareShow and finishShow.
    tmr_TypeAhead = new QTimer(this);
    tmr_TypeAhead->setInterval(100);
    connect(tmr_TypeAhead, &QTimer::timeout, this, [this] { typeAhead_.tick(); });
    TranslateNewWindow(this);
}

TF_PatientsForm::~TF_PatientsForm() = default;

// Builds one diagnosis group and stores its three combos and its explanation label in the
// DiagnosisBoxes for which. The third combo spans two columns, so the caption and Save below can
// each take two. Each level's lambda keeps its own index i.
QGroupBox* TF_PatientsForm::buildDiagnosis(const char* title, Diagnosis which) {
    auto* g = new QGroupBox(title, this);
    const bool p = which == Diagnosis::Primary;
    g->setObjectName(p ? "gb_Primary" : "gb_Secondary");
    auto* l = new QGridLayout(g);
    l->setVerticalSpacing(3);
    DiagnosisBoxes& b = boxes(which);
    const char* names[2][3] = {{"cb_PFirstLevel", "cb_PSecondLevel", "cb_PThirdLevel"},
                               {"cb_SFirstLevel", "cb_SSecondLevel", "cb_SThirdLevel"}};
    // The three levels fill the first row; Save stands beside the "Explanation:" caption, so
    // that a longer word for it does not push the row past the screen.
    for (int i = 0; i < 3; ++i) {
        b.level[i] = makeCombo(names[p ? 0 : 1][i], g);
        l->addWidget(b.level[i], 0, i, 1, i == 2 ? 2 : 1);
        connect(b.level[i], &QComboBox::currentIndexChanged, this,
                [this, which, i] { levelChanged(which, i); });
    }
    auto* save = MakeTouchButton("Save", p ? "btn_SavePrimary" : "btn_SaveSecondary", g, 80);
    save->setMinimumHeight(40);
    connect(save, &QPushButton::clicked, this, [this, which] { saveDiagnosis(which); });
    l->addWidget(new QLabel("Explanation:", g), 1, 0, 1, 2);
    l->addWidget(save, 1, 2, 1, 2);
    // Wrapped, so that a long explanation shows whole.
    b.explanation = new QLabel(g);
    b.explanation->setObjectName(p ? "editExplanation" : "editExplanationSec");
    b.explanation->setWordWrap(true);
    b.explanation->setFrameShape(QFrame::StyledPanel);
    b.explanation->setMinimumHeight(36);
    KeepUntranslated(b.explanation);
    l->addWidget(b.explanation, 2, 0, 1, 4);
    return g;
}

// The button's state is set from allowed now, and prepareShow sets it again at each opening.
void TF_PatientsForm::setViewRunHandler(std::function<void(int)> handler,
                                        std::function<bool()> allowed) {
    viewRun_ = std::move(handler);
    viewRunAllowed_ = std::move(allowed);
    btn_ViewRun->setEnabled(viewRunAllowed());
}

void TF_PatientsForm::setArchiveHandler(std::function<void(PatientFilter)> handler) {
    archive_ = std::move(handler);
}

void TF_PatientsForm::setRemoveHandler(std::function<void(std::int64_t)> handler) {
    remove_ = std::move(handler);
}

// Modal; the cleanup in finishShow runs only after exec returns.
void TF_PatientsForm::openScreen() {
    prepareShow();
    exec();
    finishShow();
}

void TF_PatientsForm::prepareShow() {
    btn_ViewRun->setEnabled(viewRunAllowed());
    // Every opening starts from the Active filter, whatever filter was shown last.
    filter_ = PatientFilter::Active;
    RefreshList();
    tmr_TypeAhead->start();
    setInsuranceSourceText(true);
}

void TF_PatientsForm::finishShow() {
    tmr_TypeAhead->stop();
    keyboard_->hide();
    TF_Keyboard::setTarget(nullptr);
}

void TF_PatientsForm::setFilter(PatientFilter filter) {
    filter_ = filter;
    RefreshList();
}

void TF_PatientsForm::RefreshList() {
    // Read before setRows, because the reset clears the current index.
    const std::optional<people::PatientDetails> before = currentPatient();
    model_->setRows(people::ListPatients(db(), filter_));
    const auto& rows = model_->rows();
    // Built from its words in the current language: the list's caption is set in code.
    gb_Patients->setTitle(Translation::fromEnglish("Patient Identifiers") + " (" +
                          inLanguage(people::FilterWord(filter_)) + ", " +
                          Translation::fromEnglish("total") + " " + QString::number(rows.size()) +
                          ")");
    // The patient shown before stays current when the filter still lists it.
    int row = rows.empty() ? -1 : 0;
    // Example: if the earlier patient is now at row 3, row 3 becomes current; if the patient is no
    // longer listed, row 0 does; an empty list gives -1.
    if (before)
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].traineeNumber == before->traineeNumber)
                row = static_cast<int>(i);
    btn_Activate->setEnabled(!rows.empty());
    selectRow(row);
    // Called directly because selectRow raises no currentRowChanged when nothing changes, for
    // example when an empty list stays empty.
    currentChanged();
    sg_Patients->setFocus();
}

// A row out of range clears both the current index and the selection; otherwise the whole row is
// selected and scrolled into view.
void TF_PatientsForm::selectRow(int row) {
    if (row < 0 || row >= model_->rowCount()) {
        sg_Patients->selectionModel()->clearCurrentIndex();
        sg_Patients->clearSelection();
        return;
    }
    const QModelIndex index = model_->index(row, 0);
    sg_Patients->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    sg_Patients->scrollTo(index);
}

int TF_PatientsForm::currentRow() const {
    const QModelIndex i = sg_Patients->selectionModel()->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Loads the patient fresh from the database on every call, and returns nullopt when no row is
// current.
std::optional<people::PatientDetails> TF_PatientsForm::currentPatient() const {
    const int row = currentRow();
    if (row < 0 || row >= static_cast<int>(model_->rows().size()))
        return std::nullopt;
    return people::LoadPatient(context_.db(),
                               model_->rows()[static_cast<size_t>(row)].traineeNumber);
}

void TF_PatientsForm::currentChanged() {
    const auto p = currentPatient();
    lbl_DateAdded->setText(p ? QString::fromStdString(p->dateAdded) : QString());
    lbl_HospitalID->setText(p ? QString::fromStdString(p->hospitalId) : QString());
    // With no patient, ActivateCaption gets an empty optional.
    btn_Activate->setText(inLanguage(
        people::ActivateCaption(p ? std::optional<bool>(p->active) : std::optional<bool>())));
    updateAttendedRuns();
    DisplayICDInformation();
}

// runs_ is kept parallel to the rows of lb_Runs, so viewRun can turn a list row into a run number.
void TF_PatientsForm::updateAttendedRuns() {
    lb_Runs->clear();
    runs_.clear();
    if (const auto p = currentPatient())
        runs_ = people::AttendedRuns(db(), p->traineeNumber);
    const std::string attendant = inLanguage("(attendant)").toStdString();
    for (const auto& r : runs_)
        lb_Runs->addItem(QString::fromStdString(people::AttendedRunText(r, attendant)));
    lbl_RunsTotal->setText(QString::number(runs_.size()));
}

// Every box is emptied first, so a patient without a code leaves nothing from the previous one.
// Selecting level 0 makes levelChanged fill level 1, and selecting level 1 fills level 2. A stored
// level that is not in its list stays unselected, and the levels after it stay empty.
void TF_PatientsForm::DisplayICDInformation() {
    const auto first = people::FirstLevels(db());
    const auto p = currentPatient();
    for (Diagnosis which : {Diagnosis::Primary, Diagnosis::Secondary}) {
        DiagnosisBoxes& b = boxes(which);
        fill(b.level[0], first);
        fill(b.level[1], {});
        fill(b.level[2], {});
        b.explanation->clear();
        if (!p)
            continue;
        const std::string* code = which == Diagnosis::Primary ? p->primary : p->secondary;
        // Each level selected runs its cascade, which fills the next level's list.
        for (int i = 0; i < 3; ++i)
            selectText(b.level[i], code[i]);
    }
    // Setting index 0 is not a user activation, so the insurance source is unchanged. A listed
    // name selects the combo entry; anything else goes into the text box.
    edt_Insurance->clear();
    cb_Insurance->setCurrentIndex(0);
    if (p) {
        if (people::IsListedInsurance(p->insurance))
            selectText(cb_Insurance, p->insurance);
        else
            edt_Insurance->setText(QString::fromStdString(p->insurance));
    }
}

// A change at level 0 refills level 1 and empties level 2, a change at level 1 refills level 2,
// and a change at level 2 only updates the explanation. The explanation reads levels 1 and 2 after
// the refill, so after a level 0 change only the first level counts.
void TF_PatientsForm::levelChanged(Diagnosis which, int level) {
    DiagnosisBoxes& b = boxes(which);
    const std::string first = shown(b.level[0]);
    const std::string second = shown(b.level[1]);
    if (level == 0) {
        fill(b.level[1], people::SecondLevels(db(), first));
        fill(b.level[2], {});
    } else if (level == 1) {
        fill(b.level[2], people::ThirdLevels(db(), first, second));
    }
    b.explanation->setText(QString::fromStdString(
        people::CodeExplanation(db(), first, shown(b.level[1]), shown(b.level[2]))));
}

// level must be 0 to 2; it indexes the three-element array directly.
QComboBox* TF_PatientsForm::levelBox(Diagnosis which, int level) const {
    return (which == Diagnosis::Primary ? primary_ : secondary_).level[level];
}

QLabel* TF_PatientsForm::explanation(Diagnosis which) const {
    return (which == Diagnosis::Primary ? primary_ : secondary_).explanation;
}

void TF_PatientsForm::showError(const std::string& text) {
    TF_CommonDialog::Error("Error", QString::fromStdString(text));
}

// An empty string from SaveDiagnosis means success; any other text is shown as an error.
void TF_PatientsForm::saveDiagnosis(Diagnosis which) {
    const auto p = currentPatient();
    if (!p)
        return;
    DiagnosisBoxes& b = boxes(which);
    const std::string error = people::SaveDiagnosis(
        db(), p->traineeNumber, which, shown(b.level[0]), shown(b.level[1]), shown(b.level[2]));
    if (!error.empty())
        showError(error);
}

void TF_PatientsForm::savePrimary() {
    saveDiagnosis(Diagnosis::Primary);
}

void TF_PatientsForm::saveSecondary() {
    saveDiagnosis(Diagnosis::Secondary);
}

void TF_PatientsForm::saveInsurance() {
    const auto p = currentPatient();
    if (!p)
        return;
    const QString typed = edt_Insurance->text().trimmed();
    // Text source with something typed saves the trimmed text. Combo source saves the combo's
    // text, which may be the empty first entry. Text source with nothing typed saves nothing.
    const QString text = insuranceTextActive_ && !typed.isEmpty() ? typed
                         : !insuranceTextActive_                  ? cb_Insurance->currentText()
                                                                  : QString();
    if (insuranceTextActive_ && typed.isEmpty())
        return; // nothing typed: nothing to store
    const std::string error = people::SaveInsurance(db(), p->traineeNumber, text.toStdString());
    if (!error.empty())
        showError(error);
}

// White marks the source in use, and grey marks the other. Only the text source becomes the
// keyboard's target.
void TF_PatientsForm::setInsuranceSourceText(bool text) {
    insuranceTextActive_ = text;
    const QString active = "background: white;";
    const QString inactive = "background: #d4d0c8;";
    edt_Insurance->setStyleSheet(text ? active : inactive);
    cb_Insurance->setStyleSheet(text ? inactive : active);
    if (text)
        TF_Keyboard::setTarget(edt_Insurance);
}

void TF_PatientsForm::toggleActive() {
    const auto p = currentPatient();
    if (!p)
        return;
    // The step supplies the question, the new flag and the new caption, all chosen from the
    // current flag.
    const people::ActivateStep step = people::NextActivateStep(p->active);
    auto& dialog = TF_CommonDialog::instance();
    const QString question = QString::fromStdString(step.question);
    dialog.ShowConfirmWithDetail(question, question,
                                 " " + QString::fromStdString(p->identifier) + " ?");
    if (dialog.exec() == TF_CommonDialog::kYes) {
        people::SetPatientActive(db(), p->traineeNumber, step.newValue);
        btn_Activate->setText(inLanguage(step.newCaption));
    }
    // Runs after either answer. Under the Active or Inactive filter, a toggled patient may leave
    // the list, and the current row then falls back as in RefreshList.
    RefreshList();
}

void TF_PatientsForm::createPatient() {
    TF_CreateTraineeForm form(db(), *context_.clock, this);
    form.ask();
    RefreshList();
    // Applies the current source again, so the keyboard targets the insurance box once more when
    // the typed text is the source.
    setInsuranceSourceText(insuranceTextActive_);
}

void TF_PatientsForm::viewRun() {
    const int row = lb_Runs->currentRow();
    // Out-of-range rows and a missing permission are ignored, so a double-click on an empty list
    // does nothing.
    if (!viewRunAllowed() || row < 0 || row >= static_cast<int>(runs_.size()))
        return;
    viewRun_(runs_[static_cast<size_t>(row)].runNumber);
}

// Passes the identifiers in the order shown, together with the current row. A new row is selected
// only when the helper returns a different one.
void TF_PatientsForm::typeAheadKey(const QString& key) {
    std::vector<std::string> ids;
    ids.reserve(model_->rows().size());
    for (const auto& r : model_->rows())
        ids.push_back(r.identifier);
    const int row = typeAhead_.key(key.toStdString(), currentRow(), ids);
    if (row != currentRow())
        selectRow(row);
}

bool TF_PatientsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sg_Patients && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const QString text = k->text();
        // A single printable, non-space character is sent to type-ahead and consumed. Arrows,
        // space and other keys reach the table as usual.
        if (text.size() == 1 && text[0].isPrint() && !text[0].isSpace()) {
            typeAheadKey(text);
            return true;
        }
    }
    // Focus entering either insurance box makes that box the source, the same as a choice or a
    // click would.
    if (event->type() == QEvent::FocusIn) {
        if (watched == edt_Insurance)
            setInsuranceSourceText(true);
        else if (watched == cb_Insurance)
            setInsuranceSourceText(false);
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quorvel::ui
