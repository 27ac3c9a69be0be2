/*
 * Provides the Audit Trail dialog: a table model over an audit list, plus a one-line verdict from
 * the chain check. `prepare` fills the user and kind combos from the database, each starting with
 * an all-entries item whose data is an empty string, then loads rows. `showRows` builds an
 * AuditFilter from the dates and the combos' data and reloads the model. `openTrail` shows the
 * rows first and queues `checkChain` on a zero-delay timer, so the check runs once the dialog's
 * event loop starts. `problemText` and `checkLine` turn the check's result into translated text,
 * shown red and bold when the result is not ok.
 */
#include "ui/records/TF_AuditTrailForm.h"

#include "ui/shell/DialogParts.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TouchFirst.h"
#include "ui/shell/TouchStyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel::ui {

namespace {

constexpr const char* kColumnTitles[] = {"Row",  "Time",      "User",     "Kind",
                                         "What", "Old Value", "New Value"};
// These are English keys; `prepare` passes them through `inLanguage` each time it fills the
// combos.
constexpr const char* kEveryone = "All Users";
constexpr const char* kEveryKind = "All Kinds";

QString text8(const std::string& s) {
    return QString::fromStdString(s);
}

// The check's outcome in the screen's language; the report and verify keep the English line.
QString problemText(const store::AuditVerifyResult& v, const std::string& markerPath) {
    using store::AuditProblem;
    // Each listed problem kind gets its own translated sentence with its row numbers or marker
    // path filled in; None falls through to `v.problem`, the store's own text.
    switch (v.problemKind) {
    case AuditProblem::NoKey:
        return Translation::fromEnglish("the audit trail's key is missing from the site's secrets");
    case AuditProblem::RowsMissing:
        // For example, `problemFrom` 12 and `problemTo` 15 give "rows 12 to 15 are missing".
        return Translation::fromEnglish("rows %1 to %2 are missing")
            .arg(v.problemFrom)
            .arg(v.problemTo);
    case AuditProblem::OutOfSequence:
        return Translation::fromEnglish("out of sequence");
    case AuditProblem::RowChanged:
        return Translation::fromEnglish(
            "its content or the row before it was changed, removed or inserted");
    case AuditProblem::MarkerMissing:
        return Translation::fromEnglish(
                   "the marker %1 is missing, so rows cut from the end cannot be ruled out")
            .arg(text8(markerPath));
    case AuditProblem::EndMissing:
        return Translation::fromEnglish(
                   "rows %1 to %2 are missing at the end: the database is an older copy")
            .arg(v.problemFrom)
            .arg(v.problemTo);
    case AuditProblem::NotLastWritten:
        return Translation::fromEnglish(
                   "row %1 is not the one last written: the database is another copy")
            .arg(v.problemFrom);
    case AuditProblem::None:
        break;
    }
    return text8(v.problem);
}

QString checkLine(const store::AuditVerifyResult& v, const std::string& markerPath) {
    // A broken chain outranks a cut end, because the first test that holds decides the line. A
    // `firstBadSeq` of 0 names no row, so the row clause is left out; `firstBadSeq` 42 with
    // RowChanged gives "CHAIN BROKEN at row 42: its content or …".
    if (!v.chainIntact)
        return v.firstBadSeq > 0
                   ? Translation::fromEnglish("CHAIN BROKEN at row %1: %2")
                         .arg(v.firstBadSeq)
                         .arg(problemText(v, markerPath))
                   : Translation::fromEnglish("CHAIN BROKEN: %1").arg(problemText(v, markerPath));
    // Reached only with the chain intact.
    if (v.endCut)
        return Translation::fromEnglish("CHAIN CUT: %1").arg(problemText(v, markerPath));
    QString line = Translation::fromEnglish("Chain intact: %1 rows").arg(v.rows);
    // Cuts already recorded leave the chain intact and are appended, for example "Chain intact:
    // 500 rows, 2 cut(s) recorded (first at row 130)".
    if (!v.recordedCuts.empty())
        line += Translation::fromEnglish(", %1 cut(s) recorded (first at row %2)")
                    .arg(v.recordedCuts.size())
                    .arg(v.recordedCuts.front().seq);
    return line;
}

} // namespace

AuditTrailModel::AuditTrailModel(QObject* parent) : QAbstractTableModel(parent) {}

void AuditTrailModel::load(store::Database& db, const store::AuditFilter& filter) {
    beginResetModel();
    list_.load(db, filter);
    endResetModel();
}

int AuditTrailModel::rowCount(const QModelIndex& parent) const {
    // A flat table: rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(list_.size());
}

int AuditTrailModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(std::size(kColumnTitles));
}

QVariant AuditTrailModel::data(const QModelIndex& index, int role) const {
    // Only the display and tooltip roles carry text, and tooltips repeat the cell.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const store::AuditRow& r = list_.row(static_cast<size_t>(index.row()));
    switch (index.column()) {
    case 0:
        return QString::number(r.seq);
    case 1:
        return text8(r.localTime);
    case 2:
        // An empty user name shows a dash; otherwise the name is followed by its id, as in "name
        // (3)".
        return r.userName.empty() ? QString("-")
                                  : text8(r.userName) + " (" + QString::number(r.userId) + ")";
    case 3: {
        // Kinds are kept in English; a screen in another language shows its own words.
        const QString kind = text8(r.kind);
        // `kindWords_` is mutable so the const `data()` can cache each kind's translation once.
        auto it = kindWords_.find(kind);
        if (it == kindWords_.end())
            it = kindWords_.insert(kind, Translation::fromEnglish(kind));
        return *it;
    }
    case 4:
        return text8(r.what);
    case 5:
        return text8(r.from);
    // The default serves column 6, New Value.
    default:
        return text8(r.to);
    }
}

QVariant AuditTrailModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(std::size(kColumnTitles)))
        return {};
    // Titles are translated at each call, so headers follow the language in use.
    return dialog_parts::inLanguage(kColumnTitles[section]);
}

TF_AuditTrailForm::TF_AuditTrailForm(Context context, QWidget* parent)
    : QDialog(parent), ctx_(std::move(context)), model_(new AuditTrailModel(this)) {
    setObjectName("F_AuditTrailForm");
    setWindowTitle("Audit Trail");
    resize(800, 600);

    de_From = new QDateEdit(QDate::currentDate().addDays(-30));
    de_From->setObjectName("de_From");
    de_Through = new QDateEdit(QDate::currentDate());
    de_Through->setObjectName("de_Through");
    for (QDateEdit* e : {de_From, de_Through}) {
        e->setDisplayFormat("yyyy-MM-dd");
        e->setCalendarPopup(true);
        e->setMinimumHeight(kTouchMinimum);
        e->setMinimumWidth(160);
        KeepUntranslated(e);
    }
    cb_User = new QComboBox;
    cb_User->setObjectName("cb_User");
    cb_Kind = new QComboBox;
    cb_Kind->setObjectName("cb_Kind");
    for (QComboBox* c : {cb_User, cb_Kind}) {
        c->setMinimumHeight(kTouchMinimum);
        c->setMinimumWidth(150);
    }
    btn_Show = MakeTouchButton("Show", "btn_Show", this, 100);
    btn_Close = MakeTouchButton("Close", "btn_Close", this, 100);
    connect(btn_Show, &QPushButton::clicked, this, &TF_AuditTrailForm::showRows);
    connect(btn_Close, &QPushButton::clicked, this, &QDialog::accept);

    sg_Trail = new QTableView;
    sg_Trail->setObjectName("sg_Trail");
    sg_Trail->setModel(model_);
    sg_Trail->verticalHeader()->hide();
    // Two lines a row: a "what" of a few words fits the 800 px panel without a tooltip, which a
    // finger cannot reach. Rows keep one height, so the list still reads a block at a time.
    sg_Trail->verticalHeader()->setDefaultSectionSize(
        std::max(kTouchRowHeight, 2 * sg_Trail->fontMetrics().lineSpacing() + 8));
    sg_Trail->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sg_Trail->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg_Trail->setSelectionMode(QAbstractItemView::SingleSelection);
    sg_Trail->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Word wrap is what lets a longer "what" use the second line of the row.
    sg_Trail->setWordWrap(true);
    sg_Trail->setTextElideMode(Qt::ElideRight);
    KeepUntranslated(sg_Trail);
    // One share per column, in `kColumnTitles`' order, summing to 100.
    KeepColumnShares(sg_Trail, {6, 19, 13, 14, 24, 12, 12});

    lbl_Check = new QLabel;
    lbl_Check->setObjectName("lbl_Check");
    // Wraps because a broken-chain line with its problem text can be wider than the panel.
    lbl_Check->setWordWrap(true);
    KeepUntranslated(lbl_Check);
    lbl_Count = new QLabel;
    lbl_Count->setObjectName("lbl_Count");
    KeepUntranslated(lbl_Count);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(dialog_parts::dialogTitle("Audit Trail", this));
    // Dates on one line, who and what on the next: both fit 800 px in every language.
    auto* filters = new QGridLayout;
    filters->addWidget(new QLabel("From"), 0, 0);
    filters->addWidget(de_From, 0, 1);
    filters->addWidget(new QLabel("Through"), 0, 2);
    filters->addWidget(de_Through, 0, 3);
    // Each combo spans two grid columns under the two date pairs.
    filters->addWidget(cb_User, 1, 0, 1, 2);
    filters->addWidget(cb_Kind, 1, 2, 1, 2);
    filters->addWidget(btn_Show, 0, 4, 2, 1);
    filters->setColumnStretch(1, 1);
    filters->setColumnStretch(3, 1);
    layout->addLayout(filters);
    layout->addWidget(sg_Trail, 1);
    layout->addWidget(lbl_Check);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lbl_Count, 1);
    bottom->addWidget(btn_Close);
    layout->addLayout(bottom);
    // Translation runs last, once every English text above is in place.
    TranslateNewWindow(this);
}

void TF_AuditTrailForm::prepare() {
    store::Database& db = ctx_.db();
    // The combos are rebuilt on each `prepare`, so users and kinds added since the last opening
    // appear. Item data holds the untranslated value that `showRows` filters on. Only kinds get
    // translated display text; user names show as stored.
    const auto fill = [this](QComboBox* box, const char* every,
                             const std::vector<std::string>& items) {
        box->clear();
        // Empty data means no filter on this field.
        box->addItem(dialog_parts::inLanguage(every), QString());
        for (const std::string& item : items)
            box->addItem(box == cb_Kind ? dialog_parts::inLanguage(item.c_str())
                                        : QString::fromStdString(item),
                         QString::fromStdString(item));
    };
    fill(cb_User, kEveryone, store::AuditUserNames(db));
    fill(cb_Kind, kEveryKind, store::AuditKinds(db));
    // The previous verdict is cleared, so an old result never sits beside freshly loaded rows.
    lbl_Check->clear();
    showRows();
}

void TF_AuditTrailForm::checkChain() {
    // The filters are not passed: the check covers the trail as stored, using the context's key
    // and marker path.
    const store::AuditVerifyResult v =
        store::VerifyAuditTrail(ctx_.db(), ctx_.auditKey, ctx_.markerPath);
    lbl_Check->setText(checkLine(v, ctx_.markerPath));
    // An empty style sheet resets the label when the check passes, undoing the red of an earlier
    // failed check.
    lbl_Check->setStyleSheet(v.ok() ? "" : "color: #b00000; font-weight: bold;");
}

int TF_AuditTrailForm::openTrail() {
    prepare();
    // The check reads every row: it follows once the rows are on the screen.
    QTimer::singleShot(0, this, &TF_AuditTrailForm::checkChain);
    return exec();
}

void TF_AuditTrailForm::showRows() {
    store::AuditFilter f;
    f.fromDate = de_From->date().toString("yyyy-MM-dd").toStdString();
    f.toDate = de_Through->date().toString("yyyy-MM-dd").toStdString();
    // `currentData` is the untranslated name or kind, empty for the all-entries item, so
    // translated display text never reaches the filter.
    f.userName = cb_User->currentData().toString().toStdString();
    f.kind = cb_Kind->currentData().toString().toStdString();
    model_->load(ctx_.db(), f);
    lbl_Count->setText(QString::number(model_->rowCount()) + " " +
                       dialog_parts::inLanguage("rows"));
    if (model_->rowCount() > 0)
        sg_Trail->scrollToBottom();
}

} // namespace quorvel::ui
