/*
 * Tests the previous-runs screen and its two report dialogs over a database seeded with one
 * operator, two trainees and three runs, of which only run 2 has events, an alarm and notes.
 * Printing is intercepted in two ways: the form's static printer chooser is replaced with a lambda
 * naming a printer, and the Context's engine is a DocumentEngine that records each target instead
 * of printing. Tests call prepare with a run number or nullopt, read the public widgets, click
 * buttons and check what the engine received. Files written under the site directory's RunData
 * folder feed the chart, vital-sign and damaged-data tests.
 */
#include "UiTestSupport.h"
#include "common/Units.h"
#include "store/Schema.h"
#include "support/TempDir.h"
#include "ui/records/PastRunChartPainter.h"
#include "ui/records/TF_PreviousRunsForm.h"
#include "ui/shell/TF_CommonDialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorvel::ui {
namespace {

// Records what would have been printed.
class RecordingEngine final : public records::DocumentEngine {
public:
    // Every target passed to render, in call order; tests count it to tell whether a print took
    // place.
    std::vector<records::DocumentTarget> jobs;
    // Always reports success with one page and never calls the draw callback, so no page is
    // actually drawn.
    records::DocumentOutcome render(const records::DocumentTarget& t,
                                    const records::DrawDocument&) override {
        jobs.push_back(t);
        records::DocumentOutcome o;
        o.ok = true;
        o.pages = 1;
        return o;
    }
};

class PreviousRunsTest : public ::testing::Test, public test::UiFixture {
protected:
    quorvel::test::TempDir dir;
    store::Database db;
    RecordingEngine engine;

    PreviousRunsTest() {
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        // Runs 1 to 3 below name this user, id 7, as creator; that is where the operator label
        // "Ada Okafor" comes from.
        db.exec("INSERT INTO UserInfo (ID, Name, Surname) VALUES (7, 'Ada', 'Okafor')");
        db.exec("INSERT INTO Trainees (TraineeNumber, Identifier) VALUES (5, 'PAT-5'), "
                "(6, 'ATT-6')");
        for (int n = 1; n <= 3; ++n)
            db.exec(
                "INSERT INTO Runs (RunNumber, ExecutionTime, CreatorID, Profile_Name, "
                "PrimaryGasSupply) VALUES (?, ?, 7, ?, 'N/A')",
                {n, "2024-03-0" + std::to_string(n) + " 09:00:00", "Profile " + std::to_string(n)});
        // Run 2 links trainee 5 with 0 and trainee 6 with 1, shown as its patient and its
        // attendant.
        db.exec("INSERT INTO Run_Trainees VALUES (2, 5, 0), (2, 6, 1)");
        // Inserts one timed record into the named table. PTGV, Run_Alarms and Tags share these
        // four columns.
        auto rec = [&](const char* table, int run, const char* t, const char* x, const char* d) {
            db.exec(std::string("INSERT INTO ") + table +
                        " (RunNumber, Time, Explanation, Depth) VALUES (?, ?, ?, ?)",
                    {run, t, x, d});
        };
        // Run 2 has two events, one alarm and two notes, five details rows in all. Run 3 has a
        // single event, and run 1 has none.
        rec("PTGV", 2, "09:00:00", "COMP", "1.00");
        rec("PTGV", 2, "09:01:30", "HOLD", "2.40");
        rec("Run_Alarms", 2, "09:01:30", "DRULD", "2.40");
        rec("Tags", 2, "09:01:30", "Ears cleared", "2.40");
        // A time of 99:99:99 is shown in the details grid with an empty time and sorted last.
        rec("Tags", 2, "99:99:99", "Untimed", "1.00");
        rec("PTGV", 3, "10:00:00", "COMP", "1.00");
        // Every print goes to "Office" unless a test swaps the chooser.
        TF_PreviousRunsForm::setPrinterChooser(
            [](QWidget*) { return std::optional<std::string>("Office"); });
    }
    // The chooser is static and would outlive the fixture, so it is cleared here.
    ~PreviousRunsTest() override { TF_PreviousRunsForm::setPrinterChooser({}); }

    TF_PreviousRunsForm::Context context() {
        TF_PreviousRunsForm::Context c;
        c.db = [this]() -> store::Database& { return db; };
        // The site directory is the test's temporary folder, where the run-data and monitor files
        // are looked up.
        c.settings.site = dir.path();
        c.settings.pressureScale = kAta;
        c.engine = &engine;
        return c;
    }
};

TEST_F(PreviousRunsTest, OpensOnTheLastRunOrPositionedAndMovesWithTheList) {
    TF_PreviousRunsForm form(context());
    // With no run asked for, the last run, 3, is selected. Its single event gives a total of 0
    // minutes, and the monitor box stays hidden.
    form.prepare(std::nullopt);
    EXPECT_EQ(form.selectedRun(), 3);
    EXPECT_EQ(form.lbl_Profile->text(), "Profile 3");
    EXPECT_EQ(form.lbl_Total->text(), "0 Minutes");
    EXPECT_FALSE(form.gb_Ostrel->isVisibleTo(&form));

    form.prepare(2);
    EXPECT_EQ(form.selectedRun(), 2);
    EXPECT_EQ(form.lbl_Operator->text(), "Ada Okafor");
    EXPECT_EQ(form.lbl_Patient->text(), "PAT-5");
    EXPECT_EQ(form.lbl_Attendant->text(), "ATT-6");
    EXPECT_EQ(form.lbl_Total->text(), "2 Minutes"); // (90 + 30) / 60

    // A click in the runs list selects run 1 and brings the tabs back to the first page. Run 1 has
    // no records, so its total shows "-".
    form.pc_Tabs->setCurrentIndex(1);
    form.sg_Runs->setCurrentCell(0, 0); // a click in the list
    EXPECT_EQ(form.selectedRun(), 1);
    EXPECT_EQ(form.pc_Tabs->currentIndex(), 0);
    EXPECT_EQ(form.lbl_Total->text(), "-");

    // The print goes to the chooser's printer, and the job title carries the selected run number.
    form.btn_PrintRecord->click();
    ASSERT_EQ(engine.jobs.size(), 1u);
    EXPECT_EQ(engine.jobs[0].destination, "Office");
    EXPECT_EQ(engine.jobs[0].title, "Run Number 1");
    // A cancelled print dialog prints nothing.
    TF_PreviousRunsForm::setPrinterChooser([](QWidget*) { return std::optional<std::string>(); });
    form.btn_PrintRecord->click();
    EXPECT_EQ(engine.jobs.size(), 1u);
}

// The screen is kept between openings: its grids' column titles are those of the language in use
// at each opening.
TEST_F(PreviousRunsTest, ColumnTitlesFollowTheLanguageOfEachOpening) {
    TF_PreviousRunsForm form(context());
    // Joins a grid's header texts with '|' so one comparison checks every column title.
    const auto titles = [](QTableWidget* t) {
        QStringList out;
        for (int c = 0; c < t->columnCount(); ++c)
            out << t->horizontalHeaderItem(c)->text();
        return out.join('|');
    };
    form.prepare(std::nullopt);
    EXPECT_EQ(titles(form.sg_Runs), "RunNumber|ExecutionTime");
    EXPECT_EQ(titles(form.sg_Details), "Time|Event|Press");
    dictionary.spanish = {{"RunNumber", "Sesión n.º"},
                          {"ExecutionTime", "Fecha y hora"},
                          {"Time", "Hora"},
                          {"Event", "Evento"},
                          {"Press", "Presión"}};
    Translation::setCurrentLanguage(3);
    // The same form is prepared again after the language switch, and its headers are read again.
    form.prepare(std::nullopt);
    EXPECT_EQ(titles(form.sg_Runs), "Sesión n.º|Fecha y hora");
    EXPECT_EQ(titles(form.sg_Details), "Hora|Evento|Presión");
}

TEST_F(PreviousRunsTest, EveryDetailsDisplay) {
    TF_PreviousRunsForm form(context());
    form.prepare(2);
    // With two events, one alarm and two notes in run 2, the expected rows are sums: alarms and
    // notes give 1 + 2 = 3, events alone give 2. Notes alone switch to the separate notes panel.
    struct Case {
        bool alarms, notes, events;
        int rows; // -1: the notes-only display
    } cases[] = {
        {true, true, true, 5},   {true, true, false, 3},   {true, false, true, 3},
        {true, false, false, 1}, {false, true, true, 4},   {false, true, false, -1},
        {false, false, true, 2}, {false, false, false, 0},
    };
    for (const Case& c : cases) {
        form.ShowSelectedRun(); // every refresh puts the buttons back to "Including"
        EXPECT_EQ(form.btn_Alarms->text(), "Including Alarms");
        if (!c.alarms)
            form.btn_Alarms->click();
        if (!c.notes)
            form.btn_Notes->click();
        if (!c.events)
            form.btn_PTGV->click();
        if (!c.alarms) {
            EXPECT_EQ(form.btn_Alarms->text(), "Excluding Alarms");
        }
        if (c.rows < 0) {
            EXPECT_TRUE(form.sg_Details->isHidden());
            EXPECT_FALSE(form.pnl_Notes->isHidden());
            // The panel lists both notes: the timed one first, the untimed one at row 1.
            ASSERT_EQ(form.lb_NoteTimes->count(), 2);
            EXPECT_EQ(form.memo_Note->toPlainText(), "Ears cleared");
            form.lb_NoteTimes->setCurrentRow(1);
            EXPECT_EQ(form.memo_Note->toPlainText(), "Untimed");
        } else {
            EXPECT_FALSE(form.sg_Details->isHidden());
            EXPECT_TRUE(form.pnl_Notes->isHidden());
            EXPECT_EQ(form.sg_Details->rowCount(), c.rows) << c.alarms << c.notes << c.events;
        }
    }
    form.ShowSelectedRun();
    // Alarm, note, event on the same second; the untimed note last with an empty time.
    EXPECT_EQ(form.sg_Details->item(1, 1)->text(), "DRULD");
    EXPECT_EQ(form.sg_Details->item(2, 1)->text(), "NOTE");
    EXPECT_EQ(form.sg_Details->item(3, 1)->text(), "HOLD");
    EXPECT_EQ(form.sg_Details->item(4, 0)->text(), "");
    // The pressure column shows the record's depth text as stored.
    EXPECT_EQ(form.sg_Details->item(3, 2)->text(), "2.40");
}

TEST_F(PreviousRunsTest, AnEmptyDatabaseShowsAnEmptyScreen) {
    // With no runs, nothing is selected, the labels stay empty and printing is off.
    db.exec("DELETE FROM Runs");
    TF_PreviousRunsForm form(context());
    form.prepare(std::nullopt);
    EXPECT_EQ(form.sg_Runs->rowCount(), 0);
    EXPECT_EQ(form.lbl_Profile->text(), "");
    EXPECT_EQ(form.btn_PTGV->text(), "Including P-T-G-V");
    EXPECT_FALSE(form.btn_PrintRecord->isEnabled());
    EXPECT_EQ(form.pc_Tabs->currentIndex(), 0);
}

TEST_F(PreviousRunsTest, ReportDialogsRefuseAndPrint) {
    std::vector<QString> told;
    // Each message the dialogs would show is recorded in order and answered with Ok, so no test
    // waits on a dialog.
    TF_CommonDialog::setUnansweredHandler([&told](const QString&, const QString& text) {
        told.push_back(text);
        return int(TF_CommonDialog::kOk);
    });
    const auto ctx = context();
    {
        TF_PrintMultipleRecordsForm dialog(ctx, nullptr);
        EXPECT_FALSE(dialog.PrintMultipleRecords()); // patient filter on, nobody chosen
        dialog.cb_PatientFilter->setChecked(false);
        dialog.cb_DateFilter->setChecked(false);
        // With both filters off the second refusal is given.
        EXPECT_FALSE(dialog.PrintMultipleRecords());
        dialog.cb_DateFilter->setChecked(true);
        // Choosing RunsOn unchecks RunsFrom. No run falls on the 2030 date, which gives the third
        // refusal.
        dialog.rb_RunsOn->setChecked(true);
        EXPECT_FALSE(dialog.rb_RunsFrom->isChecked());
        dialog.de_On->setDate(QDate(2030, 1, 1));
        EXPECT_FALSE(dialog.PrintMultipleRecords());
        ASSERT_EQ(told.size(), 3u);
        EXPECT_EQ(told[0], "Please Select at least one Patient or Disable Patient Filter!");
        EXPECT_EQ(told[1], "Please Select at least one Filter!");
        EXPECT_EQ(told[2], "No records found to print!");
        EXPECT_TRUE(engine.jobs.empty());

        // With PAT-5 chosen and the date of run 2, one run matches and one job is sent.
        dialog.cb_PatientFilter->setChecked(true);
        dialog.lb_Patients->item(1)->setSelected(true); // PAT-5
        dialog.de_On->setDate(QDate(2024, 3, 2));
        EXPECT_TRUE(dialog.PrintMultipleRecords());
        ASSERT_EQ(engine.jobs.size(), 1u);
    }
    {
        TF_ActivityReportForm dialog(ctx, nullptr);
        // The From date starts at the earliest run's date.
        EXPECT_EQ(dialog.de_From->date(), QDate(2024, 3, 1)); // the earliest run
        // A Through date before From is refused, which adds a fourth message.
        dialog.de_Through->setDate(QDate(2024, 2, 1));
        EXPECT_FALSE(dialog.PrintActivityReport());
        EXPECT_EQ(told.size(), 4u);
        dialog.de_Through->setDate(QDate(2024, 3, 31));
        // The activity report is sent in landscape.
        EXPECT_TRUE(dialog.PrintActivityReport());
        ASSERT_EQ(engine.jobs.size(), 2u);
        EXPECT_TRUE(engine.jobs[1].landscape);
    }
}

} // namespace
} // namespace quorvel::ui

namespace quorvel::ui {
namespace {

TEST_F(PreviousRunsTest, VitalSignsWithTheRemoteMonitor) {
    // Run 2's monitor file: one record of 21 lines at 60 s, heart rate 150, temperature 47.
    std::string record = "x\n150\n30\n0\n0\n0\n47.0\n";
    // The record has 7 lines before this loop, 13 zeros from it and the closing 60, which makes 21
    // lines.
    for (int i = 8; i <= 20; ++i)
        record += "0\n";
    record += "60\n";
    // The folder and file name are the ones the form reads for run 2, executed in March 2024.
    std::filesystem::create_directories(dir.path() + "/RunData/2024.3");
    std::ofstream(dir.path() + "/RunData/2024.3/ostrel2.txt") << record;
    auto c = context();
    // The monitor box and vital-sign series appear only with remoteMonitor on.
    c.remoteMonitor = true;
    TF_PreviousRunsForm form(c);
    form.prepare(2);
    EXPECT_FALSE(form.gb_Ostrel->isHidden());
    const auto& v = form.chart->vitals();
    ASSERT_EQ(v.heartRate.size(), 1u);
    // The temperature sample is plotted at the chart's top pressure, pressureMax.
    EXPECT_DOUBLE_EQ(v.bodyTemperature[0].pressure, form.chart->chart().pressureMax);
    // Pressing "Show Heart Rate" clears that series; the button then offers "Hide Heart Rate".
    EXPECT_EQ(form.btn_HeartRate->text(), "Show Heart Rate");
    form.btn_HeartRate->click();
    EXPECT_EQ(form.btn_HeartRate->text(), "Hide Heart Rate");
    EXPECT_TRUE(form.chart->vitals().heartRate.empty());
    EXPECT_EQ(form.chart->vitals().bodyTemperature.size(), 1u);
    // A second press brings the heart-rate series back.
    form.btn_HeartRate->click();
    EXPECT_EQ(form.chart->vitals().heartRate.size(), 1u);
}

} // namespace
} // namespace quorvel::ui

namespace quorvel::ui {
namespace {

// Writes a small file where a PDF is asked for, as the PDF engine would.
class FileWritingEngine final : public records::DocumentEngine {
public:
    std::vector<records::DocumentTarget> jobs;
    // Writes a minimal PDF marker only for Pdf targets, so the test can check that the named file
    // exists. Printer targets are only recorded.
    records::DocumentOutcome render(const records::DocumentTarget& t,
                                    const records::DrawDocument&) override {
        jobs.push_back(t);
        if (t.kind == records::DocumentTarget::Kind::Pdf)
            std::ofstream(t.destination) << "%PDF-1.4\n%%EOF\n";
        records::DocumentOutcome o;
        o.ok = true;
        o.pages = 1;
        return o;
    }
};

// What the print dialog chose reaches the document: the copies and the paper on a printer, and
// "Print to File (PDF)" writes the file named in the dialog.
TEST_F(PreviousRunsTest, PrintDialogChoicesReachTheDocument) {
    FileWritingEngine files;
    auto c = context();
    c.engine = &files;
    TF_PreviousRunsForm form(c);
    form.prepare(2);

    // The page choices set here must reach the engine unchanged.
    TF_PreviousRunsForm::PrintChoice printer("Office");
    printer.page.copies = 3;
    printer.page.paperWidthMm = 215.9;
    printer.page.paperHeightMm = 279.4;
    TF_PreviousRunsForm::setPrinterChooser([&](QWidget*) { return printer; });
    form.btn_PrintRecord->click();
    ASSERT_EQ(files.jobs.size(), 1u);
    EXPECT_EQ(files.jobs[0].kind, records::DocumentTarget::Kind::Printer);
    EXPECT_EQ(files.jobs[0].destination, "Office");
    EXPECT_EQ(files.jobs[0].page.copies, 3);
    EXPECT_DOUBLE_EQ(files.jobs[0].page.paperHeightMm, 279.4);

    // A choice with pdfFile set and no printer name gives a Pdf target written at that path.
    TF_PreviousRunsForm::PrintChoice toFile;
    toFile.pdfFile = dir.file("run2.pdf");
    toFile.page = printer.page;
    TF_PreviousRunsForm::setPrinterChooser([&](QWidget*) { return toFile; });
    form.btn_PrintRecord->click();
    ASSERT_EQ(files.jobs.size(), 2u);
    EXPECT_EQ(files.jobs[1].kind, records::DocumentTarget::Kind::Pdf);
    EXPECT_DOUBLE_EQ(files.jobs[1].page.paperWidthMm, 215.9);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("run2.pdf")));

    // Print Multiple Records closes when its print dialog is cancelled, as the activity
    // report's dialog does; a refusal keeps it open.
    TF_PreviousRunsForm::setPrinterChooser([](QWidget*) { return std::nullopt; });
    // These settings match run 2, so no refusal is given. With the chooser returning nullopt the
    // dialog hides and no job is added.
    TF_PrintMultipleRecordsForm multiple(c, nullptr);
    multiple.cb_PatientFilter->setChecked(false);
    multiple.rb_RunsOn->setChecked(true);
    multiple.de_On->setDate(QDate(2024, 3, 2));
    multiple.show();
    multiple.btn_Print->click();
    EXPECT_FALSE(multiple.isVisible());
    EXPECT_EQ(files.jobs.size(), 2u);
}

// A run-data file with damaged numbers (a step of 31 700 years) is drawn at once, with a chart
// that still has its axes.
TEST_F(PreviousRunsTest, DamagedRunDataIsDrawnAtOnce) {
    std::filesystem::create_directories(dir.path() + "/RunData/2024.3");
    // The fifth value is a time far beyond any real run. The form must flag the data as damaged
    // and keep the time axis under 1000 seconds.
    std::ofstream(dir.path() + "/RunData/2024.3/rundata2.txt")
        << "1\r\n60\r\n2.40\r\n1\r\n999999999999\r\n2.40\r\n";
    TF_PreviousRunsForm form(context());
    form.prepare(2);
    EXPECT_TRUE(form.chart->chart().damaged);
    EXPECT_LT(form.chart->chart().timeMaxSeconds, 1000);
    QImage image(800, 500, QImage::Format_RGB32);
    QPainter painter(&image);
    // The checked chart is copied and given huge limits again. The test passes as long as
    // PaintPastRunChart returns on them.
    records::PastRunChart wild = form.chart->chart();
    wild.timeMaxSeconds = 1e12; // what the file gave before its numbers were checked
    wild.pressureMax = 1e300;
    PaintPastRunChart(painter, QRectF(0, 0, 800, 500), wild);
    painter.end();
}

} // namespace
} // namespace quorvel::ui
