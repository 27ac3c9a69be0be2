// Damaged numbers in what the printed records and the profile printout are drawn from: the
// run-data file, a run's stored rows (times, depths, rates, flows) and a profile's segments as the
// database holds them. The first byte chooses which. Every layout must end after a bounded amount
// of drawing, with finite chart axes and a few labels on each, whatever the numbers: this is what
// keeps a damaged record from hanging the chart painter or the report tool.
#include "profiles/ProfilePreview.h"
#include "profiles/ProfileSegmentList.h"
#include "records/Canvas.h"
#include "records/ProfilePrintout.h"
#include "records/RunRecords.h"
#include "records/TreatmentRecord.h"
#include "store/Schema.h"
#include "store/SqlDatabase.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace quorvel;
using namespace quorvel::records;

// Traps instead of returning, so libFuzzer reports any broken rule as a crash and keeps the input
// that caused it.
void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// The chart as the painter sees it: a finite range and a handful of labels on each axis.
void checkChart(const PastRunChart& c) {
    // Every point of all three series must be finite, not just the axis ends, since the painter
    // scales each point onto the page.
    for (const auto* series : {&c.pressure, &c.oxygen, &c.airBreak})
        for (const ChartPoint& p : *series)
            check(std::isfinite(p.seconds) && std::isfinite(p.pressure));
    check(std::isfinite(c.timeMaxSeconds) && c.timeMaxSeconds > 0);
    check(std::isfinite(c.pressureMin) && std::isfinite(c.pressureMax));
    // A strictly positive pressure span matters even when every stored pressure is the same,
    // because the painter would otherwise scale by a zero range.
    check(c.pressureMax > c.pressureMin);
    const AxisLabels p = PressureAxisLabels(c.pressureMin, c.pressureMax);
    // The label counts are capped at 13 and 9, so a huge or tiny range cannot make the label loop
    // run long or produce no step.
    check(p.count >= 0 && p.count <= 13 && p.step > 0);
    const AxisLabels t = TimeAxisLabels(c.timeMaxSeconds);
    check(t.count >= 0 && t.count <= 9 && t.step > 0);
}

// Counts the drawing; a layout that goes past `limit` calls has run away.
class CountingCanvas final : public Canvas {
public:
    // `limit` counts text, line, chart and newPage calls together; the limit is chosen per layout
    // from the size of its input.
    explicit CountingCanvas(long limit) : limit_(limit) {}
    // 5100 by 6600 dots at 600 dots per inch is an 8.5 by 11 inch page.
    double pageWidth() const override { return 5100; }
    double pageHeight() const override { return 6600; }
    double dotsPerInch() const override { return 600; }
    void setFont(const Font& f) override { points_ = f.points; }
    double textWidth(const std::string& t) const override {
        // Each character is taken as half the point size wide: at 12 points that is 12 * 600 / 144
        // = 50 dots.
        return static_cast<double>(t.size()) * points_ * 600 / 144;
    }
    // At 12 points a line is 12 * 600 / 72 * 1.15 = 115 dots tall.
    double lineHeight() const override { return points_ * 600 / 72 * 1.15; }
    void text(double x, double y, const std::string&) override {
        check(std::isfinite(x) && std::isfinite(y));
        count();
    }
    void line(double, double, double, double, double) override { count(); }
    void chart(double, double, double, double, const PastRunChart& c) override {
        checkChart(c);
        count();
    }
    // Reports every picture as not drawn, so no image file is ever needed.
    bool picture(double, double, const std::string&) override { return false; }
    void newPage() override { count(); }

private:
    // Counts first and then compares, so the call that makes it limit + 1 traps.
    void count() { check(++calls_ <= limit_); }
    long limit_;
    long calls_ = 0;
    double points_ = 12;
};

// Reads the fuzzer's bytes in order; once they run out, byte() yields 0, so every reader keeps
// working on a short input.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ >= end_; }
    std::uint8_t byte() { return empty() ? 0 : *p_++; }
    // Builds the value byte by byte and copies it with memcpy, which avoids any alignment demand;
    // missing bytes stay zero.
    template <class T> T raw() {
        T v{};
        std::uint8_t b[sizeof(T)] = {};
        for (auto& x : b)
            x = byte();
        std::memcpy(&v, b, sizeof v);
        return v;
    }
    // `most` must be positive, since the length is a byte modulo `most`; the string is shorter
    // than `most` and ends early when the input runs out.
    std::string text(int most) {
        std::string s;
        for (int n = byte() % most; n > 0 && !empty(); --n)
            s.push_back(static_cast<char>(byte()));
        return s;
    }
    // A number as a stored text: a plain one, an odd one, or arbitrary bytes.
    std::string number() {
        // Infinities, NaN, overflow, a subnormal, an int32 overflow, negative zero, plain decimals
        // and the empty text.
        static const char* const odd[] = {"inf",    "-inf",         "nan",        "1e308", "-1e308",
                                          "1e-320", "999999999999", "2147483648", "-0",    "0.25",
                                          "2.40",   "1.14",         "200",        ""};
        switch (byte() % 3) {
        case 0:
            return odd[byte() % std::size(odd)];
        case 1:
            // Two-decimal values up to about ±21474836.47, which std::to_string prints with six
            // decimals.
            return std::to_string(raw<std::int32_t>() / 100.0);
        default:
            return text(16);
        }
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// A run-data file: gas state, duration and pressure lines, mostly well formed with damaged
// numbers, sometimes raw bytes.
void runData(Input& in) {
    std::string file;
    int records = 0;
    // Capped at 400 records, so one input cannot make the drawing arbitrarily long.
    while (!in.empty() && records < 400) {
        // One line in eight on average is raw text of up to 23 bytes. The rest are a state from 0
        // to 3 and two numbers, each followed by CRLF.
        if (in.byte() % 8 == 0) {
            file += in.text(24);
        } else {
            file += std::to_string(in.byte() % 4) + "\r\n" + in.number() + "\r\n" + in.number() +
                    "\r\n";
        }
        ++records;
    }
    for (const PressureScale unit : kPressureScales) {
        TreatmentRecord r;
        r.chart = BuildPastRunChart(file, unit, "Bank", "Mask");
        checkChart(r.chart);
        // Every line makes at most a few points.
        check(r.chart.pressure.size() <= 3 * file.size() + 8);
        RecordSettings s;
        s.pressureScale = unit;
        CountingCanvas c(10000);
        int page = 1;
        DrawRegularRecord(c, r, s, page);
    }
}

// A run's stored rows with damaged times and values.
void runRows(Input& in) {
    static const char* const codes[] = {"COMP",  "HOLD",  "DECMP", "EOC", "VENT", "CRATE",
                                        "DRATE", "HOLDT", "INC",   "DEC", "AT",   "DEVTN"};
    TreatmentRecord r;
    int rows = 0;
    while (!in.empty() && rows < 300) {
        StoredRecord s;
        const std::uint8_t pick = in.byte();
        // A pick divisible by 4 gives a raw time. Otherwise the fields are always two digits: for
        // pick 5 the hours are 10 + 5 = 15, and minutes and seconds fall in 10..59.
        if (pick % 4 == 0)
            s.time = in.text(10);
        else
            s.time = std::to_string(10 + pick % 90) + ":" + std::to_string(10 + in.byte() % 50) +
                     ":" + std::to_string(10 + in.byte() % 50);
        s.code = codes[in.byte() % std::size(codes)];
        // The same pick then routes the row: pick % 3 of 0 goes to alarms, 1 to notes and 2 to
        // events.
        s.depth = in.number();
        (pick % 3 == 0   ? r.details.alarms
         : pick % 3 == 1 ? r.details.notes
                         : r.details.events)
            .push_back(s);
        ++rows;
    }
    for (auto* table : {&r.details.events, &r.details.alarms, &r.details.notes})
        PlaceOnRunTimeline(*table, 0);
    r.cycleTime = CycleTimeText(r.details.events, "Minutes");
    // With no run-data file, the chart comes only from what BuildPastRunChart does without one.
    r.chart = BuildPastRunChart(std::nullopt, kPsi, "N/A", "");
    for (const PressureScale unit : kPressureScales) {
        RecordSettings s;
        s.pressureScale = unit;
        // Detail rows must never outnumber the rows stored.
        check(DetailRows(r.details, DetailsChoice{}, unit).size() <= static_cast<size_t>(rows));
        for (const PrintedRow& p : EventRows(r.details, unit))
            check(p.value.size() < 400);
        // The drawing budget scales with the rows, 40 calls each on top of 1000, so a long but
        // sane record still fits.
        CountingCanvas regular(40 * rows + 1000);
        int page = 1;
        DrawRegularRecord(regular, r, s, page);
        CountingCanvas form(40 * rows + 1000);
        DrawDunmarraForm(form, r, s);
    }
}

struct Site {
    std::string folder;
    store::Database db;
    Site() {
        // Uses /dev/shm when it exists, keeping the database in memory. mkdtemp replaces the
        // XXXXXX with a unique name.
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string tmpl = std::string(base) + "/quorvel-fuzz-XXXXXX";
        check(::mkdtemp(tmpl.data()) != nullptr);
        folder = tmpl;
        db.open(folder + "/ostrel.mdb", "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        (void)db.scalar("PRAGMA journal_mode = MEMORY");
        db.exec("PRAGMA synchronous = OFF");
    }
    ~Site() {
        db.close();
        // The error_code overload keeps remove_all from throwing inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// Yields one of four kinds of stored value: an odd double, raw 64-bit integer bits, a number as
// text, or a byte times 60 (0 to 15300).
store::SqlValue storedNumber(Input& in) {
    static const double odd[] = {std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 2147483648.0,
                                 1e300,
                                 -5,
                                 2.4};
    switch (in.byte() % 4) {
    case 0:
        return odd[in.byte() % std::size(odd)];
    case 1:
        return static_cast<std::int64_t>(in.raw<std::int64_t>());
    case 2:
        return in.number();
    default:
        return static_cast<std::int64_t>(in.byte()) * 60;
    }
}

// A profile's segments as a hand edit or a damaged file could leave them.
void profileRows(Input& in) {
    // One database serves every input. The savepoint around each input's inserts is rolled back,
    // so every input starts from the same tables.
    static Site site;
    store::Database& db = site.db;
    db.exec("SAVEPOINT fuzz");
    db.exec("INSERT INTO Profile (Profile_No, Profile_Name) VALUES (1, 'Fuzz')");
    int rows = 0;
    while (!in.empty() && rows < 1200) {
        // Bit 0 sets Profile_Type, bit 1 sets Curve and bit 2 sets Oxygen.
        const std::uint8_t flags = in.byte();
        db.exec("INSERT INTO Profile_Segments (Profile_No, Segment_No, Profile_Type, Duration, "
                "End_Depth, Curve, Oxygen) VALUES (1, ?, ?, ?, ?, ?, ?)",
                {rows, flags & 1, storedNumber(in), storedNumber(in), (flags >> 1) & 1,
                 (flags >> 2) & 1});
        ++rows;
    }
    for (const PressureScale unit : {kPsi, kAta, kKpa}) {
        const auto p = LoadProfilePrintout(db, "Fuzz", unit);
        check(p.has_value());
        // The segment lists are indexed from 1 to SegmentCount.
        for (const auto* list : {&p->lists.Main, &p->lists.RD})
            for (int i = 1; i <= list->SegmentCount; ++i)
                check(std::isfinite((*list)[i].EndPressure) && (*list)[i].Duration >= 0);
        const profiles::ProfileChart chart = profiles::BuildProfileChart(p->lists.Main, unit);
        // Each segment may add at most kMaxCurveSamples + 2 points to the chart line.
        check(chart.line.size() <=
              static_cast<size_t>(p->lists.Main.SegmentCount) * (profiles::kMaxCurveSamples + 2));
        CountingCanvas c(20000);
        DrawProfilePrintout(c, *p);
    }
    // Rolling back undoes the profile row and its segments; the release then ends the savepoint.
    db.exec("ROLLBACK TO fuzz");
    db.exec("RELEASE fuzz");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The remaining bytes feed the chosen reader; the first byte picks which of the three is used.
    Input in(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        runData(in);
        break;
    case 1:
        runRows(in);
        break;
    default:
        profileRows(in);
        break;
    }
    return 0;
}
