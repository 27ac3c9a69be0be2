// A chamber's run from the central database as the console's printed record reads it: the run's
// rows are put into a scratch database of the console's own layout (with its samples in the
// run-data archive beside it) and read back by records::LoadTreatmentRecord, so the central
// record is drawn by the very code that draws a console's.
#pragma once

#include "central/CentralReports.h"
#include "central/PgConnection.h"
#include "records/TreatmentRecord.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::central {

// Nullopt when the central database has no such run. `settings` gives the units and words; the
// record's serial is the chamber's.
std::optional<records::TreatmentRecord>
LoadCentralTreatmentRecord(PgConnection& c, const records::RecordSettings& settings,
                           const std::string& chamber, int runNumber);

// The (chamber, run) of every run a patient (by hospital ID) was in, by start.
std::vector<std::pair<std::string, int>> CentralRunsOfHospitalId(PgConnection& c,
                                                                 const std::string& hospitalId);

} // namespace quorvel::central
