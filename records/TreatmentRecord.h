// One past run's printed treatment record: what it shows (loaded once from the database and the
// run-data archive) and the regular layout, drawn on a Canvas.
#pragma once

#include "common/FileSystem.h"
#include "records/Canvas.h"
#include "records/RunRecords.h"
#include "store/AlarmHistory.h"

#include <functional>
#include <optional>
#include <string>

namespace quorvel::records {

struct RecordSettings {
    std::string site;                   // the installation folder (its RunData archive)
    PressureScale pressureScale = kPsi; // display unit
    bool timeOfDay = true;              // Configuration.Time_Scale: record times are times of day
    std::string serial;                 // chamber serial number
    std::string softwareVersion;        // as the About box shows it
    std::string minutesWord = "Minutes";
    std::string formType; // "Dunmarra", "Carrowlin" or anything else for the regular record
    // The regular record's own words (labels and column titles) in the language in use; without
    // it they are printed in English. Numbers, units and stored texts are printed as they are.
    std::function<std::string(const std::string& english)> words;
};

// A word of the regular record in the settings' language.
std::string RecordWord(const RecordSettings& s, const std::string& english);

// The display unit and Time_Scale of the installation's Configuration row.
void ReadRecordConfiguration(store::Database& db, RecordSettings& settings);

struct TreatmentRecord {
    RunSummary summary;
    RunDetails details;
    std::string cycleTime;
    PastRunChart chart;
    // The run's entries of the alarm history: who answered each alarm and when it cleared.
    std::vector<store::AlarmHistoryRow> alarmHistory;
};

// Nullopt for an unknown run. A missing or damaged run-data file still gives a record.
std::optional<TreatmentRecord> LoadTreatmentRecord(store::Database& db, const RecordSettings& s,
                                                   int runNumber,
                                                   const FileSystem& fs = realFileSystem());

// Under a chart with the remote monitor's curves.
inline constexpr const char* kVitalSignsLegend =
    "Red: heart rate 0-300/min   Purple: respiratory rate 0-150/min   Orange: body temperature "
    "25-45 C";

// The chart keeps the proportions of the screen's chart.
inline constexpr double kChartAspect = 0.55;

// The regular record from the current page on. `page` is the number of the current page and
// grows with every page begun, so several records in one document count on.
void DrawRegularRecord(Canvas& canvas, const TreatmentRecord& record, const RecordSettings& s,
                       int& page);

// The three layouts a site can choose with FormType.
enum class RecordForm { Regular, Dunmarra, Carrowlin };
RecordForm FormFor(const std::string& formType);
void DrawRecord(Canvas& canvas, RecordForm form, const TreatmentRecord& record,
                const RecordSettings& s);

// The Dunmarra form (a hospital's paper form with the run's records listed in its right margin,
// and the run's alarm history under them) and the Carrowlin form header (with the run's alarm
// history under it).
void DrawDunmarraForm(Canvas& canvas, const TreatmentRecord& record, const RecordSettings& s);
void DrawCarrowlinForm(Canvas& canvas, const TreatmentRecord& record, const RecordSettings& s);

} // namespace quorvel::records
