// The printed audit trail: every row of a period with who, where, what and from -> to, and the
// outcome of checking the trail's chain at the head of the first page.
#pragma once

#include "records/Canvas.h"
#include "store/AuditTrail.h"

#include <string>
#include <vector>

namespace quorvel::records {

struct AuditReportHeader {
    std::string station; // the console's serial number
    std::string from;    // "yyyy-mm-dd"
    std::string through; // "yyyy-mm-dd"
    std::string check;   // the chain check in one line ("Chain intact: 120 rows")
};

// The check of the whole trail in one line for the report and the screen.
std::string AuditCheckLine(const store::AuditVerifyResult& v);

// Landscape pages; a text wider than its column is cut with "...".
void DrawAuditReport(Canvas& c, const AuditReportHeader& h,
                     const std::vector<store::AuditRow>& rows);

} // namespace quorvel::records
