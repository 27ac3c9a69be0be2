// A past run as the records screens and printouts see it: the run list, the summary, the merged
// details, the chart from the archived samples, the vital signs and the rows of the printed
// record. Everything here only reads the database and the run-data archive.
#pragma once

#include "common/Units.h"
#include "store/SqlDatabase.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::records {

// Seconds of a "hh:nn:ss" record time, read digit by digit from positions 1-2, 4-5 and 7-8, so
// that the untimed note mark "99:99:99" sorts after every real time (362439). A character that
// is not a digit counts as 0; a text shorter than 8 characters reads its missing digits as 0.
std::int64_t RecordSeconds(const std::string& time);

struct RunListEntry {
    int runNumber = 0;
    std::string executionTime; // "yyyy-mm-dd hh:mm:ss", as stored
};

// Every run, by run number.
std::vector<RunListEntry> ListRuns(store::Database& db);

// One stored record of Run_Alarms, Tags or PTGV.
struct StoredRecord {
    std::string time;
    std::string code; // alarm or event code, or the note's text
    std::string depth;
    // Seconds on the run's own time line (PlaceOnRunTimeline); unset: the time text's seconds.
    std::optional<std::int64_t> seconds = std::nullopt;
};

// Where a record stands on its run's time line: its placed seconds, else its time text's.
std::int64_t TimelineSeconds(const StoredRecord& record);

// Places records (in recording order) on the run's time line: a record time of day more than
// 12 hours before the one recorded just before it lies on the next day, more than 12 hours after
// it on the day before; the first is placed within 12 hours of `startSeconds`. A note without a
// time ("99:99:99") goes after everything. Elapsed times (Time_Scale 0) never move.
void PlaceOnRunTimeline(std::vector<StoredRecord>& records, std::int64_t startSeconds);

struct RunDetails {
    // Each in recording order, placed on the run's time line (a run may cross midnight).
    std::vector<StoredRecord> alarms, notes, events;
};

RunDetails ReadRunDetails(store::Database& db, int runNumber);

struct RunSummary {
    int runNumber = 0;
    std::string executionTime;
    std::string profileName;
    std::string operatorName;                 // empty when the creator matches no user
    std::string patient, attendant;           // the last of each kind, as the screen shows them
    std::string firstPatient, firstAttendant; // the first of each kind, as the reports print them
    std::string primaryGasSupply, airBreakMethod;
};

// The summary of a run, nullopt for an unknown run number.
std::optional<RunSummary> ReadRunSummary(store::Database& db, int runNumber);

// The whole minutes from the first to the last event recorded, (t2 - t1 + 30) / 60 rounded half
// to even, counted across midnight, followed by a space and `minutesWord`; "-" without events.
std::string CycleTimeText(const std::vector<StoredRecord>& events, const std::string& minutesWord);

// What the Details tab lists, from its three two-state buttons.
struct DetailsChoice {
    bool alarms = true, notes = true, events = true;
};

enum class DetailsView {
    Grid,        // the merged rows in the grid
    NotesOnly,   // the note list with its text box instead of the grid
    HeadingOnly, // nothing chosen: the grid with its heading row only
};

DetailsView ViewFor(const DetailsChoice& choice);

enum class RecordKind { Alarm, Note, Event };

struct MergedRecord {
    RecordKind kind = RecordKind::Event;
    const StoredRecord* record = nullptr;
};

// The chosen tables merged on the run's time line; on equal times an alarm comes before a note
// and a note before an event.
std::vector<MergedRecord> MergeRecords(const RunDetails& details, const DetailsChoice& choice);

struct DetailRow {
    std::string time, event, pressure;
};

// The grid rows of the Details tab: an untimed note has an empty time and "NOTE"; "HOLDT" shows
// +1/-1; depths are in the display unit with its decimals.
std::vector<DetailRow> DetailRows(const RunDetails& details, const DetailsChoice& choice,
                                  PressureScale pressureScale);

// The details grid's column widths: 30, 50 and 20 percent of the grid's width less 6 pixels, or
// less 36 (room for the scroll bar) from 8 rows on, the heading row counted.
std::array<int, 3> DetailColumnWidths(int rowsWithHeading, int gridWidth);

// A depth stored in ata, in the display unit with its decimals ("" kept as written when the
// stored text is not a number).
std::string DepthText(const std::string& depthAta, PressureScale pressureScale);

// A compression or decompression rate ("CRATE"/"DRATE") as stored: ata per minute. Rows stored
// by older versions went through the pressure conversion, which added the surface (1 ata) on
// psi, fsw and msw sites; no rate the console accepts reaches 1 ata/min, so a stored value of 1
// or more is such a row and reads as its value less 1. Nullopt when the text is not a number.
std::optional<double> StoredRateAtaPerMinute(const std::string& stored);
// The stored rate in the display unit per minute with two decimals, as the ticket prints it
// (kept as written when it is not a number).
std::string RateText(const std::string& stored, PressureScale pressureScale);
// The value an event's Depth column shows: a rate for "CRATE"/"DRATE", whole litres per minute
// for "VENT", otherwise a depth. "HOLDT" is left to the caller (each view writes it its own way).
std::string EventValueText(const std::string& code, const std::string& depth,
                           PressureScale pressureScale);

// ---- The chart of a past run ----

struct ChartPoint {
    double seconds = 0;
    double pressure = 0; // display unit
};

struct VitalSigns {
    std::vector<ChartPoint> heartRate, respiratoryRate, bodyTemperature;
    bool empty() const {
        return heartRate.empty() && respiratoryRate.empty() && bodyTemperature.empty();
    }
};

struct VitalSignsShown {
    bool heartRate = true, respiratoryRate = true, bodyTemperature = true;
};

struct PastRunChart {
    std::vector<ChartPoint> pressure;
    std::vector<ChartPoint> oxygen;   // lime area
    std::vector<ChartPoint> airBreak; // blue area
    double surface = 0;
    double timeMaxSeconds = 0;
    double pressureMax = 0;
    double pressureMin = 0;
    std::string title;     // "" when no title is shown
    std::string axisTitle; // "PRESSURE (ATA)"
    bool damaged = false;  // the file held something that is not a whole record
    // The remote monitor's records on the pressure axis, for the printed record (empty when the
    // run has none); the screen builds its own from the buttons that show or hide them.
    VitalSigns vitals;
};

// The chart from the text of the archived run-data file (nullopt: no file). A missing or empty
// file gives a chart at the surface; a damaged file draws its whole records before the damage.
PastRunChart BuildPastRunChart(const std::optional<std::string>& runData,
                               PressureScale pressureScale, const std::string& primaryGasSupply,
                               const std::string& airBreakMethod);

// The labels of a chart axis: first, first + step, ... count + 1 values. A damaged range gives a
// few labels, never millions: at most 13 pressure and 10 time labels, none for a range that is
// not finite.
struct AxisLabels {
    double first = 0, step = 1;
    int count = 0;
};
AxisLabels PressureAxisLabels(double min, double max);
AxisLabels TimeAxisLabels(double maxSeconds);

// "rundata<N>.txt" and "ostrel<N>.txt" of the run in the site's archive.
std::string RunDataPath(const std::string& site, int runNumber, const std::string& executionTime);
std::string VitalSignsPath(const std::string& site, int runNumber,
                           const std::string& executionTime);

// The remote monitor's 21-line records scaled onto the pressure axis (heart rate 0-300,
// respiratory rate 0-150, body temperature 25-45, clamped to the axis).
VitalSigns BuildVitalSigns(const std::optional<std::string>& monitorFile, double axisMin,
                           double axisMax, const VitalSignsShown& shown);

// ---- The rows of the printed record ----

struct PrintedRow {
    std::string time, value, unit, explanation;
};

// Long texts of event and alarm codes ("PTGV" / "Alarm" for codes not known).
std::string EventExplanation(const std::string& code);
std::string AlarmExplanation(const std::string& code);

// Events and alarms in time order (alarm first on equal times) as the record prints them.
std::vector<PrintedRow> EventRows(const RunDetails& details, PressureScale pressureScale);
// Notes as stored, with their text as the explanation.
std::vector<PrintedRow> NoteRows(const RunDetails& details, PressureScale pressureScale);

} // namespace quorvel::records
