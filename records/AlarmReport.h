// The printed alarm history: every alarm of a period with its priority, onset and values, who
// acknowledged it and when, when it cleared, and the run and patient it belongs to.
#pragma once

#include "records/Canvas.h"
#include "store/AlarmHistory.h"

#include <string>
#include <vector>

namespace quorvel::records {

struct AlarmReportHeader {
    std::string station; // the console's serial number
    std::string from;    // "yyyy-mm-dd"
    std::string through; // "yyyy-mm-dd"
};

// The cells of one entry, in the report's and the screen's column order: onset, priority, alarm,
// values, acknowledged, by, cleared, run, patient.
inline constexpr int kAlarmCells = 9;
std::vector<std::string> AlarmRowCells(const store::AlarmHistoryRow& r);
// "P 14.3 psi, SP 15.0 psi, T 26.1, O2 21.0 %" for the values that were measured (chamber,
// setpoint, temperature, oxygen).
std::string AlarmValuesText(const store::AlarmValues& v);

// Landscape pages; a text wider than its column is cut with "...".
void DrawAlarmReport(Canvas& c, const AlarmReportHeader& h,
                     const std::vector<store::AlarmHistoryRow>& rows);

} // namespace quorvel::records
