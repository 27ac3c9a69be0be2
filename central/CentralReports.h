// The reports across chambers, read from the central database by a reporting role: the same
// rows as a console's own reports, with the chamber each run was treated in.
#pragma once

#include "central/PgConnection.h"
#include "common/Units.h"
#include "records/Reports.h"

#include <string>
#include <vector>

namespace quorvel::central {

// The activity report's rows of every chamber's runs started from 00:00 of `from` to 00:00 of
// the day after `through`, by start and chamber; ActivityRow::serial is the chamber's serial.
std::vector<records::ActivityRow> CentralActivityRows(PgConnection& c, const records::Day& from,
                                                      const records::Day& through,
                                                      PressureScale pressureScale);

// One run of a chamber, as the printed record reads its rows.
struct CentralRun {
    std::string chamber;
    int runNumber = 0;
    std::string executionTime, profileName;
    std::vector<records::StoredRecord> events, notes, alarms;
    std::vector<std::string> people; // identifiers, patients before attendants
    int samples = 0;
};

// The runs of a patient (by hospital ID) in every chamber, by start.
std::vector<CentralRun> CentralRunsOfPatient(PgConnection& c, const std::string& hospitalId);

} // namespace quorvel::central
