/*
 * Runs the Previous Runs screen and its two print dialogs over the run database. The main form
 * lists every run in a grid, loads the chosen run's treatment record with settings translated to
 * the language in use, and fills the summary labels, the details grid or notes panel, and the
 * chart from that one record_. prepare() must run before each showing, because it refreshes the
 * column titles and the run list and then selects a row, which leads through selectRow() and
 * ShowSelectedRun() to fillDetails() and drawChart(). All printing, including the Print Multiple
 * Records and Activity Report dialogs, goes through print(). print() asks choosePrinter() for a
 * PDF file or a printer, and the answer can come from a chooser installed with
 * setPrinterChooser().
 */
#include "ui/records/TF_PreviousRunsForm.h"

#include "common/Units.h"
#include "records/ReportLayouts.h"
#include "records/Reports.h"
#include "ui/records/PastRunChartPainter.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TouchFirst.h"
#include "ui/shell/Translation.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPageSize>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quorvel::ui {

namespace {

// One chooser for the whole process, empty by default; while it holds a function, choosePrinter()
// returns that function's answer and shows no print dialog.
TF_PreviousRunsForm::PrinterChooser gChooser;

// Passes English UTF-8 text through Translation, so captions set at run time follow the language
// in use when the call is made.
QString tr8(const char* english) {
    return Translation::fromEnglish(QString::fromUtf8(english));
}

// The record as shown and printed here: in the language in use.
records::RecordSettings inLanguage(records::RecordSettings s) {
    // s is a copy, so ctx_.settings keeps its English words. Only the copy gets the translated
    // minutes word and a translating callback, and the records built or printed from it come out
    // in the current language.
    s.minutesWord = tr8("Minutes").toStdString();
    s.words = [](const std::string& english) {
        return Translation::fromEnglish(QString::fromStdString(english)).toStdString();
    };
    return s;
}

// Returns nullopt for an empty path or a file that cannot be opened; an existing but empty file
// gives an empty string, not nullopt. The whole file is read in binary mode.
std::optional<std::string> readFile(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return std::nullopt;
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Builds a centred grid cell; the table takes ownership once setItem() receives it.
QTableWidgetItem* cell(const std::string& text) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// Only a failed outcome raises an error dialog; the widget argument is not used.
void report(QWidget*, const records::DocumentOutcome& out) {
    if (!out.ok)
        TF_CommonDialog::Error("Print", QString::fromStdString(out.message));
}

// Runs synchronously, so a draw callback that captures caller locals by reference can rely on them
// for the whole call.
records::DocumentOutcome print(const TF_PreviousRunsForm::Context& ctx, QWidget* parent,
                               const std::string& title, bool landscape,
                               const records::DrawDocument& draw) {
    records::DocumentOutcome out;
    const auto choice = TF_PreviousRunsForm::choosePrinter(parent);
    // A cancelled print dialog or a missing engine returns before report(), so cancelling shows no
    // error; the message is only "cancelled".
    if (!choice || !ctx.engine) {
        out.message = "cancelled";
        return out;
    }
    // The wait cursor is pushed here and popped before report(), so an error dialog appears with
    // the normal cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!choice->pdfFile.empty()) {
        // QFileInfo splits the chosen path into an absolute directory and a bare file name for
        // WritePdfAtomically. A relative "out/run.pdf", for example, becomes the absolute path of
        // "out" under the current directory, plus "run.pdf".
        const QFileInfo file(QString::fromStdString(choice->pdfFile));
        out = records::WritePdfAtomically(*ctx.engine, file.absolutePath().toStdString(),
                                          file.fileName().toStdString(), title, landscape, draw,
                                          choice->page);
    } else {
        // A non-PDF choice is sent to the named printer with the same title, orientation and page
        // settings.
        records::DocumentTarget t;
        t.kind = records::DocumentTarget::Kind::Printer;
        t.destination = choice->printer;
        t.title = title;
        t.landscape = landscape;
        t.page = choice->page;
        out = ctx.engine->render(t, draw);
    }
    QApplication::restoreOverrideCursor();
    report(parent, out);
    return out;
}

// Copies year, month and day field by field; a day that does not exist gives an invalid QDate.
QDate toQDate(const records::Day& d) {
    return QDate(d.year, d.month, d.day);
}
records::Day fromQDate(const QDate& d) {
    return records::Day{d.year(), d.month(), d.day()};
}

} // namespace

// ---- chart widget ----

PastRunChartWidget::PastRunChartWidget(QWidget* parent) : QWidget(parent) {
    setMinimumSize(300, 200);
}

// Copies the chart and the vitals, so the caller may pass the address of a local. withVitals_
// records whether vitals were given, and paintEvent then passes &vitals_ or nullptr accordingly.
void PastRunChartWidget::setChart(const records::PastRunChart& chart,
                                  const records::VitalSigns* vitals, bool pressureTitle) {
    chart_ = chart;
    withVitals_ = vitals != nullptr;
    vitals_ = vitals ? *vitals : records::VitalSigns{};
    pressureTitle_ = pressureTitle;
    update();
}

void PastRunChartWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Repaints the whole widget rectangle from the stored copies on every paint event.
    PaintPastRunChart(p, QRectF(rect()), chart_, withVitals_ ? &vitals_ : nullptr, pressureTitle_);
}

// ---- the screen ----

void TF_PreviousRunsForm::setPrinterChooser(PrinterChooser chooser) {
    // Passing an empty function brings back the standard print dialog.
    gChooser = std::move(chooser);
}

std::optional<TF_PreviousRunsForm::PrintChoice>
TF_PreviousRunsForm::choosePrinter(QWidget* parent) {
    // An installed chooser answers in place of the dialog, so choosing a printer needs no user
    // input while one is set.
    if (gChooser)
        return gChooser(parent);
    QPrinter printer;
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    PrintChoice choice;
    // Printing to a PDF file fills pdfFile and leaves printer empty. print() relies on this to
    // decide between writing a PDF and rendering to a printer.
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        choice.pdfFile = printer.outputFileName().toStdString();
        if (choice.pdfFile.empty())
            return std::nullopt; // no file named: nothing to write
    } else {
        choice.printer = printer.printerName().toStdString();
    }
    // The copy count is kept at 1 or more. Paper size is read in millimetres, so A4 portrait gives
    // 210 by 297.
    choice.page.copies = std::max(1, printer.copyCount());
    const QSizeF paper = printer.pageLayout().pageSize().size(QPageSize::Millimeter);
    choice.page.paperWidthMm = paper.width();
    choice.page.paperHeightMm = paper.height();
    return choice;
}

TF_PreviousRunsForm::TF_PreviousRunsForm(Context context, QWidget* parent)
    : QDialog(parent), ctx_(std::move(context)) {
    setObjectName("F_PreviousRunsForm");
    setWindowTitle("Previous Runs");
    resize(800, 600);

    auto* left = new QVBoxLayout;
    auto* selectLabel = new QLabel("Select Run");
    left->addWidget(selectLabel);
    // Column 0 holds the run number and column 1 the execution time; each grid row matches the
    // runs_ entry with the same index.
    sg_Runs = new QTableWidget(0, 2);
    sg_Runs->setObjectName("sg_Runs");
    // Column titles in the language of each opening (see prepare()).
    KeepUntranslated(sg_Runs);
    sg_Runs->verticalHeader()->hide();
    sg_Runs->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg_Runs->setSelectionMode(QAbstractItemView::SingleSelection);
    sg_Runs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg_Runs->horizontalHeader()->setStretchLastSection(true);
    sg_Runs->setFixedWidth(250);
    left->addWidget(sg_Runs, 1);
    // Loads a run only when the new row is in range, differs from the previous row, and names a
    // run other than selected_. Because selectRow() sets selected_ first and blocks signals, a
    // selection made in code never loads the record twice.
    connect(sg_Runs, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) {
                if (row >= 0 && row != previous && row < static_cast<int>(runs_.size()) &&
                    runs_[static_cast<size_t>(row)].runNumber != selected_) {
                    selected_ = runs_[static_cast<size_t>(row)].runNumber;
                    ShowSelectedRun();
                }
            });

    pc_Tabs = new QTabWidget;
    pc_Tabs->setObjectName("pc_Tabs");
    auto* summary = new QWidget;
    summary->setObjectName("tab_Summary");
    auto* sg = new QGridLayout(summary);
    // Value labels show data from the record, so they are framed and left untranslated.
    auto value = [this](const char* name) {
        auto* l = new QLabel;
        l->setObjectName(name);
        l->setFrameShape(QFrame::StyledPanel);
        KeepUntranslated(l);
        return l;
    };
    lbl_Profile = value("lbl_Profile");
    lbl_Operator = value("lbl_Operator");
    lbl_Date = value("lbl_Date");
    lbl_Total = value("lbl_Total");
    lbl_Patient = value("lbl_Patient");
    lbl_Attendant = value("lbl_Attendant");
    const std::pair<const char*, QLabel*> rows[] = {
        {"Profile", lbl_Profile}, {"Operator", lbl_Operator}, {"Date", lbl_Date},
        {"Total", lbl_Total},     {"Patient", lbl_Patient},   {"Attendant", lbl_Attendant}};
    // Lays out two caption/value pairs per grid row. For r = 3 ("Total") that gives row 1, caption
    // in column 2 and value in column 3, so the six pairs fill three rows.
    int r = 0;
    for (const auto& [caption, label] : rows) {
        sg->addWidget(new QLabel(caption), r / 2, (r % 2) * 2);
        sg->addWidget(label, r / 2, (r % 2) * 2 + 1);
        ++r;
    }
    pc_Tabs->addTab(summary, "Summary");

    auto* details = new QWidget;
    details->setObjectName("tab_Details");
    auto* dl = new QVBoxLayout(details);
    auto* display = new QGroupBox("Display");
    auto* bl = new QHBoxLayout(display);
    // The buttons start with no text; ShowSelectedRun() gives them their captions each time a run
    // is shown.
    auto twoState = [this, bl](const char* name) {
        auto* b = new QPushButton;
        b->setObjectName(name);
        KeepUntranslated(b);
        bl->addWidget(b);
        return b;
    };
    btn_Alarms = twoState("btn_Alarms");
    btn_Notes = twoState("btn_Notes");
    btn_PTGV = twoState("btn_PTGV");
    // Each of these buttons flips one flag of choice_ and then refills the details view.
    connect(btn_Alarms, &QPushButton::clicked, this,
            [this] { toggle(btn_Alarms, choice_.alarms, "Including Alarms", "Excluding Alarms"); });
    connect(btn_Notes, &QPushButton::clicked, this,
            [this] { toggle(btn_Notes, choice_.notes, "Including Notes", "Excluding Notes"); });
    connect(btn_PTGV, &QPushButton::clicked, this,
            [this] { toggle(btn_PTGV, choice_.events, "Including P-T-G-V", "Excluding P-T-G-V"); });
    dl->addWidget(display);
    sg_Details = new QTableWidget(0, 3);
    sg_Details->setObjectName("sg_Details");
    sg_Details->verticalHeader()->hide();
    sg_Details->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Time, event and pressure at 30/50/20 % of the grid's width once it is laid out.
    KeepColumnShares(sg_Details, {30, 50, 20});
    KeepUntranslated(sg_Details);
    dl->addWidget(sg_Details, 1);
    pnl_Notes = new QWidget;
    auto* nl = new QGridLayout(pnl_Notes);
    nl->addWidget(new QLabel("Note Time"), 0, 0);
    nl->addWidget(new QLabel("Note Details"), 0, 1);
    lb_NoteTimes = new QListWidget;
    lb_NoteTimes->setObjectName("lb_NoteTimes");
    memo_Note = new QPlainTextEdit;
    memo_Note->setObjectName("memo_Note");
    memo_Note->setReadOnly(true);
    KeepUntranslated(memo_Note);
    KeepUntranslated(lb_NoteTimes);
    nl->addWidget(lb_NoteTimes, 1, 0);
    nl->addWidget(memo_Note, 1, 1);
    nl->setColumnStretch(1, 1);
    dl->addWidget(pnl_Notes, 1);
    // The guard drops stale rows, such as -1 after the list is cleared, and any change with no
    // record loaded. The memo shows the note's code text.
    connect(lb_NoteTimes, &QListWidget::currentRowChanged, this, [this](int row) {
        if (record_ && row >= 0 && row < static_cast<int>(record_->details.notes.size()))
            memo_Note->setPlainText(
                QString::fromStdString(record_->details.notes[static_cast<size_t>(row)].code));
    });
    pc_Tabs->addTab(details, "Details");

    auto* runDisplay = new QGroupBox("Run Display");
    runDisplay->setObjectName("gb_RunDisplay");
    auto* rl = new QVBoxLayout(runDisplay);
    chart = new PastRunChartWidget;
    chart->setObjectName("chart");
    rl->addWidget(chart);
    // With the remote monitor, the pressure axis carries no title: coloured letters under the
    // chart name its series instead.
    auto* legend = new QHBoxLayout;
    // The legend letters take the same colours as the chart's vital-sign series, and pressure is
    // black.
    const VitalSignColours colours;
    const std::pair<const char*, QColor> keys[] = {{"P", Qt::black},
                                                   {"T", colours.bodyTemperature},
                                                   {"HR", colours.heartRate},
                                                   {"RR", colours.respiratoryRate}};
    for (const auto& [text, colour] : keys) {
        auto* l = new QLabel(text);
        l->setObjectName(QString("lbl_Legend") + text);
        l->setStyleSheet(QString("color: %1; font-weight: bold;").arg(colour.name()));
        KeepUntranslated(l);
        // The legend appears only with the remote monitor, matching the chart drawn without a
        // pressure-axis title.
        l->setVisible(ctx_.remoteMonitor);
        legend->addWidget(l);
    }
    legend->addStretch(1);
    rl->addLayout(legend);

    gb_Ostrel = new QGroupBox("Ostrel Data");
    gb_Ostrel->setObjectName("gb_Ostrel");
    auto* ol = new QHBoxLayout(gb_Ostrel);
    // state is captured by reference and points into shown_, which lives as long as the form. The
    // first caption is the on text when state is already true. Clicks go to toggle(), which
    // redraws the chart for these three buttons.
    auto vital = [this, ol](const char* name, bool& state, const char* on, const char* off) {
        auto* b = new QPushButton(tr8(state ? on : off));
        b->setObjectName(name);
        KeepUntranslated(b);
        ol->addWidget(b);
        connect(b, &QPushButton::clicked, this,
                [this, b, &state, on, off] { toggle(b, state, on, off); });
        return b;
    };
    btn_HeartRate = vital("btn_HeartRate", shown_.heartRate, "Show Heart Rate", "Hide Heart Rate");
    btn_RespRate = vital("btn_RespRate", shown_.respiratoryRate, "Show Respiratory Rate",
                         "Hide Respiratory Rate");
    btn_BodyTemp = vital("btn_BodyTemp", shown_.bodyTemperature, "Show Body Temperature",
                         "Hide Body Temperature");
    // Without the remote monitor the vital-sign buttons stay hidden, and shown_ keeps whatever
    // values it started with.
    gb_Ostrel->setVisible(ctx_.remoteMonitor);

    btn_PrintRecord = new QPushButton("Print Record");
    btn_PrintRecord->setObjectName("btn_PrintRecord");
    btn_PrintMultiple = new QPushButton("Print Multiple Records");
    btn_PrintMultiple->setObjectName("btn_PrintMultiple");
    btn_Activity = new QPushButton("Activity Report");
    btn_Activity->setObjectName("btn_Activity");
    btn_Close = new QPushButton("Close");
    btn_Close->setObjectName("btn_Close");
    connect(btn_PrintRecord, &QPushButton::clicked, this, &TF_PreviousRunsForm::printRecord);
    // Each click builds a new modal dialog from a copy of the context and destroys it when exec()
    // returns.
    connect(btn_PrintMultiple, &QPushButton::clicked, this, [this] {
        TF_PrintMultipleRecordsForm dialog(ctx_, this);
        dialog.exec();
    });
    connect(btn_Activity, &QPushButton::clicked, this, [this] {
        TF_ActivityReportForm dialog(ctx_, this);
        dialog.exec();
    });
    connect(btn_Close, &QPushButton::clicked, this, &QDialog::accept);

    auto* right = new QVBoxLayout;
    right->addWidget(gb_Ostrel);
    right->addWidget(runDisplay, 3);
    right->addWidget(pc_Tabs, 2);
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btn_PrintRecord, btn_PrintMultiple, btn_Activity})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btn_Close);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top, 1);
    outer->addLayout(buttons);
    KeepFootInPanel(this);
    TranslateNewWindow(this);
}

// Reloads the run list from the database. Signals are blocked while rows are replaced so the
// selection handler does not load a record in the middle of the rebuild.
void TF_PreviousRunsForm::loadRuns() {
    runs_ = records::ListRuns(ctx_.db());
    QSignalBlocker block(sg_Runs);
    sg_Runs->setRowCount(static_cast<int>(runs_.size()));
    for (size_t i = 0; i < runs_.size(); ++i) {
        auto* n = new QTableWidgetItem(QString::number(runs_[i].runNumber));
        n->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* t = new QTableWidgetItem(QString::fromStdString(runs_[i].executionTime));
        t->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sg_Runs->setItem(static_cast<int>(i), 0, n);
        sg_Runs->setItem(static_cast<int>(i), 1, t);
    }
    sg_Runs->resizeColumnToContents(0);
}

// Both grids get their column titles again here, because the screen is kept between openings.
void TF_PreviousRunsForm::prepare(std::optional<int> runNumber) {
    // The screen is kept between openings and the language may have changed since the last.
    sg_Runs->setHorizontalHeaderLabels({tr8("RunNumber"), tr8("ExecutionTime")});
    sg_Details->setHorizontalHeaderLabels({tr8("Time"), tr8("Event"), tr8("Press")});
    loadRuns();
    // Defaults to the last row. A requested run number that is found replaces it, and if the
    // number occurs twice the later match wins. A number that is not found leaves the last row
    // selected.
    int row = static_cast<int>(runs_.size()) - 1;
    if (runNumber)
        for (size_t i = 0; i < runs_.size(); ++i)
            if (runs_[i].runNumber == *runNumber)
                row = static_cast<int>(i);
    // Resetting selected_ matters when there are no runs: row is then -1, selectRow() does
    // nothing, and ShowSelectedRun() with selected_ at -1 clears the whole display.
    selected_ = -1;
    selectRow(row);
    if (row < 0)
        ShowSelectedRun();
    sg_Runs->setFocus();
}

// Opens on the last row of the run list and returns the dialog's exec() result.
int TF_PreviousRunsForm::openOnLastRun() {
    prepare(std::nullopt);
    return exec();
}

// Opens on the given run if the list has it, otherwise on the last row.
int TF_PreviousRunsForm::openOnRun(int runNumber) {
    prepare(runNumber);
    return exec();
}

// Rows outside runs_ are ignored. selected_ is set before the current cell moves with signals
// blocked, so the grid handler never sees the change and the run is loaded only once, below.
void TF_PreviousRunsForm::selectRow(int row) {
    if (row < 0 || row >= static_cast<int>(runs_.size()))
        return;
    selected_ = runs_[static_cast<size_t>(row)].runNumber;
    {
        QSignalBlocker block(sg_Runs);
        sg_Runs->setCurrentCell(row, 0);
        sg_Runs->selectRow(row);
    }
    sg_Runs->scrollToItem(sg_Runs->item(row, 0));
    ShowSelectedRun();
}

void TF_PreviousRunsForm::ShowSelectedRun() {
    // The previous record is always dropped. If loading fails, or no run is selected, the labels
    // stay blank and Print Record is disabled.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    record_.reset();
    if (selected_ >= 0) {
        record_ = records::LoadTreatmentRecord(ctx_.db(), inLanguage(ctx_.settings), selected_);
    }
    for (QLabel* l : {lbl_Profile, lbl_Operator, lbl_Date, lbl_Total, lbl_Patient, lbl_Attendant})
        l->clear();
    if (record_) {
        const auto& m = record_->summary;
        lbl_Profile->setText(QString::fromStdString(m.profileName));
        lbl_Operator->setText(QString::fromStdString(m.operatorName));
        lbl_Date->setText(QString::fromStdString(m.executionTime));
        lbl_Total->setText(QString::fromStdString(record_->cycleTime));
        lbl_Patient->setText(QString::fromStdString(m.patient));
        lbl_Attendant->setText(QString::fromStdString(m.attendant));
    }
    // The display choices go back to a fresh DetailsChoice and the button captions are reset with
    // them, so each run opens with the same choices and captions, and on the Summary tab.
    choice_ = records::DetailsChoice{};
    btn_Alarms->setText(tr8("Including Alarms"));
    btn_Notes->setText(tr8("Including Notes"));
    btn_PTGV->setText(tr8("Including P-T-G-V"));
    fillDetails();
    drawChart();
    btn_PrintRecord->setEnabled(record_.has_value());
    pc_Tabs->setCurrentIndex(0);
    QApplication::restoreOverrideCursor();
}

// Flips the flag and shows the caption for its new value: the on text when it is true. The three
// vital-sign buttons redraw the chart; every other button refills the details.
void TF_PreviousRunsForm::toggle(QPushButton* button, bool& state, const char* on,
                                 const char* off) {
    state = !state;
    button->setText(tr8(state ? on : off));
    if (button == btn_HeartRate || button == btn_RespRate || button == btn_BodyTemp)
        drawChart();
    else
        fillDetails();
}

void TF_PreviousRunsForm::fillDetails() {
    const records::RunDetails empty;
    // With no record, an empty RunDetails is used, so the grid and the notes list empty out
    // instead of keeping the last run's rows.
    const records::RunDetails& d = record_ ? record_->details : empty;
    const records::DetailsView view = records::ViewFor(choice_);
    // A notes-only view hides the grid and shows the notes panel. The grid rows are still rebuilt,
    // so the grid is current when the view switches back.
    const bool notesOnly = view == records::DetailsView::NotesOnly;
    sg_Details->setVisible(!notesOnly);
    pnl_Notes->setVisible(notesOnly);
    const auto rows = records::DetailRows(d, choice_, ctx_.settings.pressureScale);
    sg_Details->setRowCount(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        sg_Details->setItem(static_cast<int>(i), 0, cell(rows[i].time));
        sg_Details->setItem(static_cast<int>(i), 1, cell(rows[i].event));
        sg_Details->setItem(static_cast<int>(i), 2, cell(rows[i].pressure));
    }
    lb_NoteTimes->clear();
    memo_Note->clear();
    if (notesOnly) {
        for (const auto& n : d.notes)
            lb_NoteTimes->addItem(QString::fromStdString(n.time));
        // Selecting the first note fires currentRowChanged, and that handler fills the memo.
        if (!d.notes.empty())
            lb_NoteTimes->setCurrentRow(0);
    }
}

void TF_PreviousRunsForm::drawChart() {
    // With no record, a placeholder chart labelled "N/A" is built from no data, so the widget
    // still draws axes at the configured pressure scale.
    records::PastRunChart c =
        record_ ? record_->chart
                : records::BuildPastRunChart(std::nullopt, ctx_.settings.pressureScale, "N/A", "");
    if (ctx_.remoteMonitor) {
        records::VitalSigns v;
        // The vital signs come from a per-run file named from the site, run number and execution
        // time. The chart's pressure range is passed so the series line up with its pressure axis.
        // With no record, or no readable file, v stays empty or is built from nullopt.
        if (record_)
            v = records::BuildVitalSigns(
                readFile(records::VitalSignsPath(ctx_.settings.site, record_->summary.runNumber,
                                                 record_->summary.executionTime)),
                c.pressureMin, c.pressureMax, shown_);
        chart->setChart(c, &v, false);
    } else {
        chart->setChart(c, nullptr, true);
    }
}

void TF_PreviousRunsForm::printRecord() {
    if (!record_)
        return;
    // The record and translated settings are copied into locals, which the drawing callback
    // captures by reference while print() runs synchronously. The record prints in portrait with a
    // title such as "Run Number 12".
    const records::TreatmentRecord record = *record_;
    const records::RecordSettings s = inLanguage(ctx_.settings);
    const records::RecordForm form = records::FormFor(s.formType);
    print(ctx_, this, "Run Number " + std::to_string(record.summary.runNumber), false,
          [&](records::Canvas& c) { records::DrawRecord(c, form, record, s); });
}

// ---- Print Multiple Records ----

TF_PrintMultipleRecordsForm::TF_PrintMultipleRecordsForm(
    const TF_PreviousRunsForm::Context& context, QWidget* parent)
    : QDialog(parent), ctx_(context) {
    setObjectName("F_PrintMultipleRecordsForm");
    setWindowTitle("Print Multiple Records");
    cb_PatientFilter = new QCheckBox("Enable Patient Filter");
    cb_PatientFilter->setObjectName("cb_PatientFilter");
    cb_PatientFilter->setChecked(true);
    lb_Patients = new QListWidget;
    lb_Patients->setObjectName("lb_Patients");
    lb_Patients->setSelectionMode(QAbstractItemView::MultiSelection);
    KeepUntranslated(lb_Patients);
    // trainees_ is filled in step with the list, so list row i belongs to trainees_[i]. Rows are
    // ordered by identifier and then number, and a null identifier shows as an empty row.
    auto st = ctx_.db().prepare(
        "SELECT TraineeNumber, Identifier FROM Trainees ORDER BY Identifier, TraineeNumber");
    while (st.step()) {
        trainees_.push_back(static_cast<int>(st.getInt(0)));
        lb_Patients->addItem(QString::fromStdString(st.isNull(1) ? "" : st.getText(1)));
    }
    // Unchecking the filter only disables the list. The selections stay, and
    // PrintMultipleRecords() still reads them, but it marks the filter off.
    connect(cb_PatientFilter, &QCheckBox::toggled, lb_Patients, &QWidget::setEnabled);

    cb_DateFilter = new QCheckBox("Enable Date Filter");
    cb_DateFilter->setObjectName("cb_DateFilter");
    cb_DateFilter->setChecked(true);
    rb_RunsFrom = new QRadioButton("Runs From");
    rb_RunsFrom->setObjectName("rb_RunsFrom");
    rb_RunsFrom->setChecked(true);
    rb_RunsOn = new QRadioButton("Runs on");
    rb_RunsOn->setObjectName("rb_RunsOn");
    const auto earliest = records::EarliestRunDay(ctx_.db());
    // The From date starts at the earliest run day, or at today when the database holds no runs.
    de_From = new QDateEdit(earliest ? toQDate(*earliest) : QDate::currentDate());
    de_From->setObjectName("de_From");
    de_Through = new QDateEdit(QDate::currentDate());
    de_Through->setObjectName("de_Through");
    de_On = new QDateEdit(QDate::currentDate());
    de_On->setObjectName("de_On");
    for (QDateEdit* e : {de_From, de_Through, de_On}) {
        e->setDisplayFormat("MM/dd/yyyy"); // as in the activity report
        e->setCalendarPopup(true);
        KeepUntranslated(e);
    }
    auto* dates = new QWidget;
    auto* dg = new QGridLayout(dates);
    dg->addWidget(rb_RunsFrom, 0, 0);
    dg->addWidget(de_From, 0, 1);
    dg->addWidget(new QLabel("Through"), 0, 2);
    dg->addWidget(de_Through, 0, 3);
    dg->addWidget(rb_RunsOn, 1, 0);
    dg->addWidget(de_On, 1, 1);
    connect(cb_DateFilter, &QCheckBox::toggled, dates, &QWidget::setEnabled);

    btn_Print = new QPushButton("Print  Records");
    btn_Print->setObjectName("btn_Print");
    btn_Cancel = new QPushButton("Cancel");
    btn_Cancel->setObjectName("btn_Cancel");
    connect(btn_Print, &QPushButton::clicked, this, [this] {
        // Printed or cancelled in the print dialog, the dialog closes; a refusal keeps it.
        if (PrintMultipleRecords() || !refused_)
            accept();
    });
    connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* l = new QVBoxLayout(this);
    l->addWidget(cb_PatientFilter);
    l->addWidget(lb_Patients, 1);
    l->addWidget(cb_DateFilter);
    l->addWidget(dates);
    auto* b = new QHBoxLayout;
    b->addStretch(1);
    b->addWidget(btn_Print);
    b->addWidget(btn_Cancel);
    l->addLayout(b);
    resize(480, 420);
    TranslateNewWindow(this);
}

// With "Runs on" chosen, from and through are the same day; otherwise the From and Through range
// is used. Each selected list row becomes its trainee number through the parallel trainees_
// vector.
bool TF_PrintMultipleRecordsForm::PrintMultipleRecords() {
    records::RunFilter f;
    f.byPatient = cb_PatientFilter->isChecked();
    for (int i = 0; i < lb_Patients->count(); ++i)
        if (lb_Patients->item(i)->isSelected())
            f.trainees.push_back(trainees_[static_cast<size_t>(i)]);
    f.byDate = cb_DateFilter->isChecked();
    if (rb_RunsOn->isChecked()) {
        f.from = f.through = fromQDate(de_On->date());
    } else {
        f.from = fromQDate(de_From->date());
        f.through = fromQDate(de_Through->date());
    }
    const records::RunSelection sel = records::SelectRuns(ctx_.db(), f);
    // refused_ is set both for a filter refusal and for an empty result, so the Print button's
    // handler keeps the dialog open for either.
    refused_ = sel.refusal != records::FilterRefusal::None || sel.runs.empty();
    if (sel.refusal != records::FilterRefusal::None) {
        const auto [title, text] = records::RefusalMessage(sel.refusal);
        TF_CommonDialog::Error(QString::fromStdString(title), QString::fromStdString(text));
        return false;
    }
    if (sel.runs.empty()) {
        TF_CommonDialog::Error("No Records", "No records found to print!");
        return false;
    }
    const records::RecordSettings s = inLanguage(ctx_.settings);
    std::vector<records::TreatmentRecord> list;
    // A selected run whose record fails to load is skipped without a message, and the rest are
    // printed.
    for (int run : sel.runs)
        if (auto r = records::LoadTreatmentRecord(ctx_.db(), s, run))
            list.push_back(std::move(*r));
    // Returns true only when printing succeeded; a cancelled print dialog leaves refused_ false,
    // so the dialog still closes.
    return print(ctx_, this, "Treatment Records", false,
                 [&](records::Canvas& c) { records::DrawMultipleRecords(c, list, s); })
        .ok;
}

// ---- Activity Report ----

TF_ActivityReportForm::TF_ActivityReportForm(const TF_PreviousRunsForm::Context& context,
                                             QWidget* parent)
    : QDialog(parent), ctx_(context) {
    setObjectName("F_ActivityReportForm");
    setWindowTitle("Activity Report");
    const auto earliest = records::EarliestRunDay(ctx_.db());
    // The From date starts at the earliest run day, or at today when there are no runs.
    de_From = new QDateEdit(earliest ? toQDate(*earliest) : QDate::currentDate());
    de_From->setObjectName("de_From");
    de_Through = new QDateEdit(QDate::currentDate());
    de_Through->setObjectName("de_Through");
    for (QDateEdit* e : {de_From, de_Through}) {
        e->setDisplayFormat("MM/dd/yyyy");
        e->setCalendarPopup(true);
        KeepUntranslated(e);
    }
    btn_Create = new QPushButton("Create Report");
    btn_Create->setObjectName("btn_Create");
    btn_Cancel = new QPushButton("Cancel");
    btn_Cancel->setObjectName("btn_Cancel");
    connect(btn_Create, &QPushButton::clicked, this, [this] {
        // Printed or cancelled in the print dialog, the report dialog closes; a refusal keeps it.
        if (PrintActivityReport() || !refused_)
            accept();
    });
    connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel("FROM :"), 0, 0);
    g->addWidget(de_From, 0, 1);
    g->addWidget(new QLabel("THROUGH :"), 1, 0);
    g->addWidget(de_Through, 1, 1);
    g->addWidget(new QLabel("( MM/DD/YYYY )"), 2, 1);
    auto* b = new QHBoxLayout;
    b->addStretch(1);
    b->addWidget(btn_Create);
    b->addWidget(btn_Cancel);
    g->addLayout(b, 3, 0, 1, 2);
    TranslateNewWindow(this);
}

// Only a through date before the from date is refused. For example, from 03/10/2024 through
// 03/09/2024 is refused. Equal dates pass and give a one-day report.
bool TF_ActivityReportForm::PrintActivityReport() {
    const records::Day from = fromQDate(de_From->date()), to = fromQDate(de_Through->date());
    refused_ = to < from;
    if (refused_) {
        TF_CommonDialog::Error("Activity Report", "The from date is after the through date!");
        return false;
    }
    const auto rows = records::ActivityRows(ctx_.db(), from, to, ctx_.settings.pressureScale,
                                            ctx_.settings.serial);
    // The report header takes the ticket printer and the three header lines from the context, and
    // adds the chosen dates and the pressure scale.
    const records::ActivityHeader h{
        ctx_.ticketPrinter,         ctx_.header1, ctx_.header2, ctx_.header3, from, to,
        ctx_.settings.pressureScale};
    // The activity report is printed in landscape, and the rows are built before the print dialog
    // is shown.
    return print(ctx_, this, "Activity Report", true,
                 [&](records::Canvas& c) { records::DrawActivityReport(c, h, rows); })
        .ok;
}

} // namespace quorvel::ui
