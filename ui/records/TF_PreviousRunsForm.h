// The Previous Runs screen: the list of recorded runs, the selected run's summary, its merged
// alarms, notes and events, and its chart; printing of the record and the two reports over many
// runs. It only reads the database.
#pragma once

#include "records/Documents.h"
#include "records/RunRecords.h"
#include "records/TreatmentRecord.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QRadioButton;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QGroupBox;

namespace quorvel::ui {

// The chart of a past run, painted by the same painter as the printed record.
class PastRunChartWidget : public QWidget {
public:
    explicit PastRunChartWidget(QWidget* parent = nullptr);
    void setChart(const records::PastRunChart& chart, const records::VitalSigns* vitals,
                  bool pressureTitle);
    const records::PastRunChart& chart() const { return chart_; }
    const records::VitalSigns& vitals() const { return vitals_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    records::PastRunChart chart_;
    records::VitalSigns vitals_;
    bool withVitals_ = false;
    bool pressureTitle_ = true;
};

class TF_PreviousRunsForm : public QDialog {
    Q_OBJECT
public:
    struct Context {
        std::function<store::Database&()> db;
        records::RecordSettings settings; // site, unit, Time_Scale, serial, version, FormType
        bool remoteMonitor = false;       // OSTRELDR: the vital-signs group is shown
        records::DocumentEngine* engine = nullptr;
        std::string ticketPrinter, header1, header2, header3; // for the activity report
    };
    explicit TF_PreviousRunsForm(Context context, QWidget* parent = nullptr);

    // Opens the screen on the last run (the main screen) or positioned on `runNumber` (the
    // Patients screen's "View Run"; an unknown number falls back to the last run), modally.
    int openOnLastRun();
    int openOnRun(int runNumber);
    // The same without the modal loop (tests and the screen tour).
    void prepare(std::optional<int> runNumber);

    // Moves the selection and refreshes the whole screen for that run.
    void selectRow(int row);
    void ShowSelectedRun();
    int selectedRun() const { return selected_; }

    // What the print dialog chose: a printer queue, or a PDF file ("Print to File (PDF)"),
    // with the copies and the paper.
    struct PrintChoice {
        PrintChoice() = default;
        PrintChoice(std::string queue) : printer(std::move(queue)) {} // NOLINT: a queue alone
        std::string printer;
        std::string pdfFile; // set: the document goes into this file, not to a printer
        records::PageChoice page;
    };
    // Where a print goes: the print dialog in the console; tests set their own chooser.
    // Returns nullopt when the operator cancels.
    using PrinterChooser = std::function<std::optional<PrintChoice>(QWidget* parent)>;
    static void setPrinterChooser(PrinterChooser chooser);
    static std::optional<PrintChoice> choosePrinter(QWidget* parent);

    QTableWidget* sg_Runs;
    QTabWidget* pc_Tabs;
    QLabel *lbl_Profile, *lbl_Operator, *lbl_Date, *lbl_Total, *lbl_Patient, *lbl_Attendant;
    QPushButton *btn_Alarms, *btn_Notes, *btn_PTGV;
    QTableWidget* sg_Details;
    QListWidget* lb_NoteTimes;
    QPlainTextEdit* memo_Note;
    QWidget* pnl_Notes;
    PastRunChartWidget* chart;
    QGroupBox* gb_Ostrel;
    QPushButton *btn_HeartRate, *btn_RespRate, *btn_BodyTemp;
    QPushButton *btn_PrintRecord, *btn_PrintMultiple, *btn_Activity, *btn_Close;

private:
    void fillDetails();
    void drawChart();
    void toggle(QPushButton* button, bool& state, const char* on, const char* off);
    void printRecord();
    void loadRuns();

    Context ctx_;
    std::vector<records::RunListEntry> runs_;
    int selected_ = -1;
    std::optional<records::TreatmentRecord> record_;
    records::DetailsChoice choice_;
    records::VitalSignsShown shown_;
};

// "Print Multiple Records": patient and date filters, refusals through the message dialog.
class TF_PrintMultipleRecordsForm : public QDialog {
    Q_OBJECT
public:
    TF_PrintMultipleRecordsForm(const TF_PreviousRunsForm::Context& context, QWidget* parent);
    // What "Print  Records" does; true when the document was printed.
    bool PrintMultipleRecords();

    QCheckBox* cb_PatientFilter;
    QCheckBox* cb_DateFilter;
    QRadioButton* rb_RunsFrom;
    QRadioButton* rb_RunsOn;
    QDateEdit *de_From, *de_Through, *de_On;
    QListWidget* lb_Patients;
    QPushButton *btn_Print, *btn_Cancel;

private:
    const TF_PreviousRunsForm::Context& ctx_;
    std::vector<int> trainees_;
    bool refused_ = false;
};

class TF_ActivityReportForm : public QDialog {
    Q_OBJECT
public:
    TF_ActivityReportForm(const TF_PreviousRunsForm::Context& context, QWidget* parent);
    bool PrintActivityReport();

    QDateEdit *de_From, *de_Through;
    QPushButton *btn_Create, *btn_Cancel;

private:
    const TF_PreviousRunsForm::Context& ctx_;
    bool refused_ = false;
};

} // namespace quorvel::ui
