// The layouts of the reports over many runs: the treatment records of a selection one after
// another, and the landscape activity report.
#pragma once

#include "records/Canvas.h"
#include "records/Reports.h"
#include "records/TreatmentRecord.h"

#include <vector>

namespace quorvel::records {

// Each run's regular record from a new page, the page numbers counting on through the document.
void DrawMultipleRecords(Canvas& canvas, const std::vector<TreatmentRecord>& records,
                         const RecordSettings& s);

struct ActivityHeader {
    std::string printer, header1, header2, header3;
    Day from, through;
    PressureScale pressureScale = kPsi;
};

// The activity report on a landscape page. Positions are those of a 600-dot-per-inch page
// scaled to the page's width, in their order and proportions.
void DrawActivityReport(Canvas& canvas, const ActivityHeader& h,
                        const std::vector<ActivityRow>& rows);

// How many rows the first page of the activity report holds (the later ones hold 40).
inline constexpr int kActivityRowsFirstPage = 32;

} // namespace quorvel::records
