/*
 * Builds report data from the central database across chambers. CentralActivityRows fetches a day
 * range's runs, each with its first non-attendant person, and all their "E" records in two
 * queries. It groups the records by (chamber, run) in memory and turns each run into a row with
 * records::ActivityRowFor. CentralRunsOfPatient lists a hospital ID's runs, then fetches each
 * run's records and people one run at a time.
 */
#include "central/CentralReports.h"

#include <map>
#include <utility>

namespace quorvel::central {

// The range is half-open. With from and through on the same day D, runs from D 00:00:00 up to, but
// not including, the next day's 00:00:00 are taken.
std::vector<records::ActivityRow> CentralActivityRows(PgConnection& c, const records::Day& from,
                                                      const records::Day& through,
                                                      PressureScale pressureScale) {
    const std::string lo = from.iso() + " 00:00:00";
    const std::string hi = through.next().iso() + " 00:00:00";
    // The runs with their patient (the first person who is not an attendant).
    const PgResult runs = c.exec(
        "SELECT r.chamber, r.run_number, to_char(r.execution_time, 'YYYY-MM-DD HH24:MI:SS'), "
        "p.identifier IS NOT NULL OR p.seq IS NOT NULL, p.identifier, p.insurance, "
        "p.primary_codes[1], p.primary_codes[2], p.primary_codes[3], p.secondary_codes[1], "
        "p.secondary_codes[2], p.secondary_codes[3] FROM quorvel.runs r "
        "LEFT JOIN LATERAL (SELECT * FROM quorvel.run_people x WHERE x.chamber = r.chamber AND "
        "x.run_number = r.run_number AND NOT x.is_attendant ORDER BY x.seq LIMIT 1) p ON true "
        "WHERE r.execution_time >= $1::timestamp AND r.execution_time < $2::timestamp "
        "ORDER BY r.execution_time, r.chamber, r.run_number",
        {lo, hi});
    // One query serves the whole range with the same bounds. Ordering by seq keeps each run's
    // events in order once grouped.
    const PgResult events = c.exec(
        "SELECT e.chamber, e.run_number, e.time, e.explanation, e.depth FROM quorvel.run_records "
        "e JOIN quorvel.runs r ON r.chamber = e.chamber AND r.run_number = e.run_number "
        "WHERE e.kind = 'E' AND r.execution_time >= $1::timestamp AND r.execution_time < "
        "$2::timestamp ORDER BY e.chamber, e.run_number, e.seq",
        {lo, hi});
    // Keyed by chamber as well, since the same run number can appear in several chambers.
    std::map<std::pair<std::string, int>, std::vector<records::StoredRecord>> byRun;
    for (int i = 0; i < events.rows(); ++i)
        byRun[{events.text(i, 0), static_cast<int>(events.integer(i, 1))}].push_back(
            {events.text(i, 2), events.text(i, 3), events.text(i, 4)});
    std::vector<records::ActivityRow> rows;
    rows.reserve(static_cast<size_t>(runs.rows()));
    for (int i = 0; i < runs.rows(); ++i) {
        records::ActivityRunInput in;
        const std::string chamber = runs.text(i, 0);
        in.runNumber = static_cast<int>(runs.integer(i, 1));
        in.executionTime = runs.text(i, 2);
        // "t" is PostgreSQL's text for true: the lateral join found a person who is not an
        // attendant.
        in.hasPatient = runs.text(i, 3) == "t";
        in.patient = runs.text(i, 4);
        in.insurance = runs.text(i, 5);
        // Columns 6–8 hold the first three primary codes and 9–11 the first three secondary codes.
        for (int k = 0; k < 3; ++k) {
            in.primary[static_cast<size_t>(k)] = runs.text(i, 6 + k);
            in.secondary[static_cast<size_t>(k)] = runs.text(i, 9 + k);
        }
        auto found = byRun.find({chamber, in.runNumber});
        // Moved out, since each key is looked up once.
        if (found != byRun.end())
            in.events = std::move(found->second);
        rows.push_back(records::ActivityRowFor(in, pressureScale, chamber));
    }
    return rows;
}

// Issues two queries per run after the first, so 50 runs take 101 queries.
std::vector<CentralRun> CentralRunsOfPatient(PgConnection& c, const std::string& hospitalId) {
    const PgResult runs = c.exec(
        "SELECT r.chamber, r.run_number, to_char(r.execution_time, 'YYYY-MM-DD HH24:MI:SS'), "
        "r.profile_name, r.samples FROM quorvel.runs r WHERE EXISTS (SELECT 1 FROM "
        "quorvel.run_people p WHERE p.chamber = r.chamber AND p.run_number = r.run_number AND "
        "p.hospital_id = $1) ORDER BY r.execution_time, r.chamber, r.run_number",
        {hospitalId});
    std::vector<CentralRun> out;
    for (int i = 0; i < runs.rows(); ++i) {
        CentralRun run;
        run.chamber = runs.text(i, 0);
        run.runNumber = static_cast<int>(runs.integer(i, 1));
        run.executionTime = runs.text(i, 2);
        run.profileName = runs.text(i, 3);
        run.samples = static_cast<int>(runs.integer(i, 4));
        const std::string n = std::to_string(run.runNumber);
        const PgResult recs = c.exec("SELECT kind, time, explanation, depth FROM "
                                     "quorvel.run_records WHERE chamber = $1 AND run_number = "
                                     "$2::integer ORDER BY kind, seq",
                                     {run.chamber, n});
        for (int k = 0; k < recs.rows(); ++k) {
            records::StoredRecord r{recs.text(k, 1), recs.text(k, 2), recs.text(k, 3)};
            const std::string kind = recs.text(k, 0);
            (kind == "E" ? run.events : kind == "N" ? run.notes : run.alarms).push_back(r);
        }
        // false sorts before true, so non-attendants come first, each group in seq order.
        const PgResult people = c.exec("SELECT identifier FROM quorvel.run_people WHERE chamber "
                                       "= $1 AND run_number = $2::integer ORDER BY is_attendant, "
                                       "seq",
                                       {run.chamber, n});
        for (int k = 0; k < people.rows(); ++k)
            run.people.push_back(people.text(k, 0));
        out.push_back(std::move(run));
    }
    return out;
}

} // namespace quorvel::central
