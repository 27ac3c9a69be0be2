/*
 * Provides the Alarm History dialog and its table model. `showRows` turns the date edits, the
 * priority combo and the run spin box into an AlarmFilter and reads the alarm journal file when a
 * path is set. It then reloads the model, which resets the view. The model builds each cell from
 * an AlarmHistoryList row through `AlarmRowCells`, caches translations of priority and alarm
 * words, and colours high priorities. After each reload the last row is selected, and the current
 * row fills the detail label with that entry's values and patient.
 */
#include "ui/records/TF_AlarmHistoryForm.h"

#include "common/FileSystem.h"
#include "records/AlarmReport.h"
#include "ui/shell/DialogParts.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TouchFirst.h"
#include "ui/shell/TouchStyle.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

namespace quorvel::ui {

namespace {

// The columns that fit the 800 px panel; the values and the patient of the chosen entry are
// shown under the list.
constexpr const char* kColumnTitles[] = {"Onset",        "Priority", "Alarm",
                                         "Acknowledged", "Cleared",  "Run"};
// Derived from the title list, so `columnCount` and `headerData`'s bounds follow any change to the
// titles.
constexpr int kColumnCount = static_cast<int>(std::size(kColumnTitles));

} // namespace

AlarmHistoryModel::AlarmHistoryModel(QObject* parent) : QAbstractTableModel(parent) {}

const store::AlarmHistoryRow& AlarmHistoryModel::entry(int row) const {
    // Does no bounds check: callers pass a row below `rowCount()`, as `showDetail` makes sure of.
    return list_.row(static_cast<size_t>(row));
}

void AlarmHistoryModel::load(store::Database& db, const store::AlarmFilter& filter,
                             const std::vector<store::AlarmJournalRecord>& journal) {
    // The reset brackets the reload so the view drops its indexes and selection before the list
    // changes, then asks for the counts again.
    beginResetModel();
    list_.load(db, filter, journal);
    endResetModel();
}

int AlarmHistoryModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent would be a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(list_.size());
}

int AlarmHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant AlarmHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const store::AlarmHistoryRow& r = list_.row(static_cast<size_t>(index.row()));
    // Only the priority cell of a high-priority entry turns dark red; every other cell keeps the
    // view's colour.
    if (role == Qt::ForegroundRole && index.column() == 1 &&
        r.priority == store::AlarmPriority::High)
        return QBrush(QColor(0xb0, 0, 0));
    // Tooltips carry the same text as the cell, so an elided cell can be read in full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // Columns 0 to 2 show cells 0 to 2 directly; the view's columns 3 to 5 are built from cells 4
    // to 7.
    const auto cells = records::AlarmRowCells(r);
    const auto cell = [&cells](int i) {
        return QString::fromStdString(cells[static_cast<size_t>(i)]);
    };
    switch (index.column()) {
    case 3: // when, and by whom
        // Blank when cell 4 is empty, even if cell 5 has text; otherwise cells 4 and 5 are joined
        // by one space.
        return cells[4].empty() ? QString() : cell(4) + " " + cell(5);
    case 4:
        return cell(6);
    case 5:
        return cell(7);
    default:
        break;
    }
    const QString text = cell(index.column());
    // The onset column is shown as stored; only columns 1 and 2 go through the word cache.
    if (index.column() == 0)
        return text;
    // Priorities and alarms are kept in English; a screen in another language shows its words.
    auto it = words_.find(text);
    // `words_` is mutable so the const `data()` can fill it; each distinct English text is
    // translated once per model.
    if (it == words_.end())
        it = words_.insert(text, Translation::fromEnglish(text));
    return *it;
}

QVariant AlarmHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumnCount)
        return {};
    // Titles are translated at each call, so headers follow the language in use.
    return dialog_parts::inLanguage(kColumnTitles[section]);
}

TF_AlarmHistoryForm::TF_AlarmHistoryForm(Context context, QWidget* parent)
    : QDialog(parent), ctx_(std::move(context)), model_(new AlarmHistoryModel(this)) {
    setObjectName("F_AlarmHistoryForm");
    setWindowTitle("Alarm History");
    resize(800, 600);

    // Defaults to the 30 days up to today.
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
    cb_Priority = new QComboBox;
    cb_Priority->setObjectName("cb_Priority");
    cb_Priority->setMinimumHeight(kTouchMinimum);
    cb_Priority->setMinimumWidth(150);
    // In English: the window's translation below puts them in the language in use.
    cb_Priority->addItem("All Priorities", -1);
    for (const store::AlarmPriority p :
         {store::AlarmPriority::High, store::AlarmPriority::Medium, store::AlarmPriority::Low})
        cb_Priority->addItem(store::AlarmPriorityName(p), static_cast<int>(p));
    se_Run = new QSpinBox;
    se_Run->setObjectName("se_Run");
    se_Run->setRange(0, 2147483647);
    se_Run->setMinimumHeight(kTouchMinimum);
    se_Run->setMinimumWidth(120);
    KeepUntranslated(se_Run);
    btn_Show = MakeTouchButton("Show", "btn_Show", this, 100);
    btn_Close = MakeTouchButton("Close", "btn_Close", this, 100);
    connect(btn_Show, &QPushButton::clicked, this, &TF_AlarmHistoryForm::showRows);
    connect(btn_Close, &QPushButton::clicked, this, &QDialog::accept);

    sg_Alarms = new QTableView;
    sg_Alarms->setObjectName("sg_Alarms");
    sg_Alarms->setModel(model_);
    sg_Alarms->verticalHeader()->hide();
    // Rows share one fixed touch height that the user cannot drag.
    sg_Alarms->verticalHeader()->setDefaultSectionSize(kTouchRowHeight);
    sg_Alarms->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sg_Alarms->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg_Alarms->setSelectionMode(QAbstractItemView::SingleSelection);
    sg_Alarms->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg_Alarms->setWordWrap(false);
    sg_Alarms->setTextElideMode(Qt::ElideRight);
    KeepUntranslated(sg_Alarms);
    // One share per column, in `kColumnTitles`' order, summing to 100.
    KeepColumnShares(sg_Alarms, {20, 10, 28, 20, 11, 11});
    lbl_Detail = new QLabel;
    lbl_Detail->setObjectName("lbl_Detail");
    KeepUntranslated(lbl_Detail);
    // An invalid current index has row -1, which `showDetail` answers by clearing the label.
    connect(sg_Alarms->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { showDetail(current.row()); });

    lbl_Count = new QLabel;
    lbl_Count->setObjectName("lbl_Count");
    KeepUntranslated(lbl_Count);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(dialog_parts::dialogTitle("Alarm History", this));
    // Dates on one line, priority and run on the next: both fit 800 px in every language.
    auto* filters = new QGridLayout;
    filters->addWidget(new QLabel("From"), 0, 0);
    filters->addWidget(de_From, 0, 1);
    filters->addWidget(new QLabel("Through"), 0, 2);
    filters->addWidget(de_Through, 0, 3);
    filters->addWidget(cb_Priority, 1, 0, 1, 2);
    filters->addWidget(new QLabel("Run"), 1, 2);
    filters->addWidget(se_Run, 1, 3);
    // The Show button spans both filter rows in the fifth column.
    filters->addWidget(btn_Show, 0, 4, 2, 1);
    filters->setColumnStretch(1, 1);
    filters->setColumnStretch(3, 1);
    layout->addLayout(filters);
    layout->addWidget(sg_Alarms, 1);
    layout->addWidget(lbl_Detail);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lbl_Count, 1);
    bottom->addWidget(btn_Close);
    layout->addLayout(bottom);
    // Translation runs last, once every English text above is in place, as the priority items'
    // comment relies on.
    TranslateNewWindow(this);
}

void TF_AlarmHistoryForm::prepare() {
    // Loads with the filters as they stand, which on a new window is the 30-day default.
    showRows();
}

int TF_AlarmHistoryForm::openHistory() {
    prepare();
    return exec();
}

void TF_AlarmHistoryForm::showRows() {
    store::AlarmFilter f;
    // Dates reach the filter as yyyy-MM-dd text.
    f.fromDate = de_From->date().toString("yyyy-MM-dd").toStdString();
    f.toDate = de_Through->date().toString("yyyy-MM-dd").toStdString();
    f.runNumber = se_Run->value();
    const int p = cb_Priority->currentData().toInt();
    // Only a real priority (0 or more) sets the filter; the -1 of All Priorities leaves it unset.
    if (p >= 0)
        f.priority = static_cast<store::AlarmPriority>(p);
    std::vector<store::AlarmJournalRecord> journal;
    if (!ctx_.journalPath.empty()) {
        // The journal is read fresh at each Show, so entries written since the last one appear;
        // with no path, the list comes from the database alone.
        store::AlarmJournal reader(realFileSystem(), ctx_.journalPath, false);
        journal = reader.read();
    }
    model_->load(ctx_.db(), f, journal);
    lbl_Count->setText(QString::number(model_->rowCount()) + " " +
                       dialog_parts::inLanguage("alarms"));
    // The label is cleared first; selecting the last row below makes it current and fills the
    // label again.
    lbl_Detail->clear();
    if (model_->rowCount() > 0) {
        // The view opens at the last row, which also becomes the chosen entry.
        sg_Alarms->scrollToBottom();
        sg_Alarms->selectRow(model_->rowCount() - 1);
    }
}

void TF_AlarmHistoryForm::showDetail(int row) {
    // Out-of-range rows include -1 for no current row and rows past the end after a reload
    // shortened the list.
    if (row < 0 || row >= model_->rowCount()) {
        lbl_Detail->clear();
        return;
    }
    const store::AlarmHistoryRow& r = model_->entry(row);
    QString text = QString::fromStdString(records::AlarmValuesText(r.values));
    if (!r.patient.empty())
        text += (text.isEmpty() ? "" : "    ") + QString::fromStdString(r.patient);
    lbl_Detail->setText(text);
}

} // namespace quorvel::ui
