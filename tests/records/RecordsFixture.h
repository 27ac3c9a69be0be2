// A small site written by the test: a database with runs, users, patients and their records,
// and the run-data archive beside it.
#pragma once

#include "records/Canvas.h"
#include "records/RunRecords.h"
#include "store/Schema.h"
#include "store/SqlDatabase.h"
#include "support/TempDir.h"

#include <sstream>
#include <string>
#include <vector>

namespace quorvel::test {

struct RecordsSite {
    // dir is declared before db, so it is built first and its path exists when db opens a file in
    // it, and it is destroyed only after db.
    TempDir dir;
    store::Database db;

    RecordsSite() {
        // Each site gets a fresh database in its own directory, with the schema created before any
        // row is inserted.
        db.open(dir.file("ostrel.mdb"), "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        // User 7 is the creator that run() uses by default, so runs made without a creator get
        // this user's name as operator.
        db.exec("INSERT INTO UserInfo (ID, Name, Surname) VALUES (7, 'Ada', 'Okafor')");
        db.exec("INSERT INTO Configuration (Pressure_Scale, Time_Scale) VALUES (4, 1)");
    }

    void run(int n, const std::string& when, int creator = 7, const std::string& profile = "P",
             const std::string& gas = "N/A") {
        // AirBreakMethod is fixed for every run; the other columns come from the arguments in
        // placeholder order.
        db.exec("INSERT INTO Runs (RunNumber, ExecutionTime, CreatorID, Profile_Name, "
                "PrimaryGasSupply, AirBreakMethod) VALUES (?, ?, ?, ?, ?, 'Mask')",
                {n, when, creator, profile, gas});
    }
    int patient(const std::string& id, const std::string& insurance = "") {
        // The three level columns are the same for every trainee; the activity report reads them
        // as the codes "250.01" and "707".
        db.exec("INSERT INTO Trainees (Identifier, Insurance, PFirstLevel, PSecondLevel, "
                "SFirstLevel) VALUES (?, ?, '250', '01', '707')",
                {id, insurance});
        // The new row's id is the trainee number that inRun() expects.
        return static_cast<int>(db.lastInsertRowId());
    }
    void inRun(int run, int trainee, bool attendant) {
        db.exec("INSERT INTO Run_Trainees (RunNumber, TraineeNumber, isAttendant) VALUES (?, ?, ?)",
                {run, trainee, attendant});
    }
    void record(const char* table, int run, const std::string& time, const std::string& text,
                const std::string& depth) {
        // The table name is joined into the SQL text and not bound, so callers pass only the fixed
        // names used by alarm(), note() and event().
        db.exec(std::string("INSERT INTO ") + table +
                    " (RunNumber, Time, Explanation, Depth) VALUES (?, ?, ?, ?)",
                {run, time, text, depth});
    }
    void alarm(int run, const std::string& t, const std::string& c, const std::string& d = "1.00") {
        record("Run_Alarms", run, t, c, d);
    }
    void note(int run, const std::string& t, const std::string& c, const std::string& d = "1.00") {
        record("Tags", run, t, c, d);
    }
    void event(int run, const std::string& t, const std::string& c, const std::string& d = "1.00") {
        record("PTGV", run, t, c, d);
    }
};

// Records every draw call as a line of text; text widths are 0.5 em per character.
class RecordingCanvas final : public records::Canvas {
public:
    std::vector<std::string> calls;
    // Pages count from 1 and grow only through newPage(); every recorded text carries the page
    // that was current when it was drawn.
    int pages = 1;
    // The default page is 8.5 by 11 inches at 600 dots per inch; tests swap w and h for landscape.
    double w = 5100, h = 6600, dpi = 600;

    double pageWidth() const override { return w; }
    double pageHeight() const override { return h; }
    double dotsPerInch() const override { return dpi; }
    void setFont(const records::Font& f) override { font_ = f; }
    double textWidth(const std::string& t) const override {
        return static_cast<double>(t.size()) * em() * 0.5;
    }
    double lineHeight() const override { return em() * 1.15; }
    void text(double x, double y, const std::string& t) override {
        std::ostringstream s;
        // A " b " marker between position and text shows that the current font is bold.
        s << "text p" << pages << " " << x << "," << y << (font_.bold ? " b " : " ") << t;
        calls.push_back(s.str());
        texts.push_back({pages, x, y, t});
    }
    void line(double, double, double, double, double) override {}
    void chart(double, double, double, double, const records::PastRunChart&) override {
        calls.push_back("chart p" + std::to_string(pages));
    }
    // Every picture reports success, so no layout takes its fallback for a missing image.
    bool picture(double, double, const std::string& n) override {
        calls.push_back("picture " + n);
        return true;
    }
    void newPage() override { ++pages; }

    struct Text {
        int page;
        double x, y;
        std::string text;
    };
    std::vector<Text> texts;

    // The texts of a page in drawing order.
    std::vector<std::string> pageTexts(int page) const {
        std::vector<std::string> out;
        for (const Text& t : texts)
            if (t.page == page)
                out.push_back(t.text);
        return out;
    }

private:
    // One em is the font's point size in dots: 10 points at 600 dpi gives 83.33, so a text of 4
    // characters is 166.67 wide and a line is 95.83 high.
    double em() const { return font_.points * dpi / 72.0; }
    records::Font font_;
};

} // namespace quorvel::test
