/*
 * Copies one outbox entry from a console's local database into the central PostgreSQL tables.
 * Deliver picks one of four routines by the entry's kind. Each routine reads the local row or rows
 * keyed by entry.number and writes them with parameterized statements, passing values as text or
 * null and casting them on the server. A run, with its records, samples, people and patient
 * merges, is written in a single central transaction. Patients, alarms and audit entries each take
 * one statement. Delivering the same entry again adds no duplicate rows, and DeliveryResult tells
 * whether anything was stored, was already there, or conflicted.
 */
#include "central/CentralWriter.h"

#include "control/RunImport.h"

#include <stdexcept>

namespace quorvel::central {

namespace {

// A null local column becomes an empty PgParam, kept apart from an empty string; any other value
// is read as text.
PgParam textOrNull(const store::Statement& st, int col) {
    if (st.isNull(col))
        return std::nullopt;
    return st.getText(col);
}

// The text fields may be null. The two code vectors always end up with three entries each, because
// runPeople turns a null level into "".
struct Person {
    PgParam traineeNumber, hospitalId, identifier, last, first, birth, insurance;
    bool attendant = false;
    std::vector<std::string> primary, secondary;
};

// Rows come in insertion order (rowid), and that order becomes run_people.seq. The LEFT JOIN keeps
// a person whose Trainees row no longer exists; all of that person's trainee fields are then null.
std::vector<Person> runPeople(store::Database& db, std::int64_t run) {
    std::vector<Person> people;
    auto st = db.prepare(
        "SELECT RT.TraineeNumber, RT.isAttendant, T.Trainee_ID, T.Identifier, T.LastName, "
        "T.FirstName, T.BirthDate, T.Insurance, T.PFirstLevel, T.PSecondLevel, T.PThirdLevel, "
        "T.SFirstLevel, T.SSecondLevel, T.SThirdLevel FROM Run_Trainees AS RT LEFT JOIN Trainees "
        "AS T ON T.TraineeNumber = RT.TraineeNumber WHERE RT.RunNumber = ? ORDER BY RT.rowid");
    st.bind(1, run);
    while (st.step()) {
        Person p;
        p.traineeNumber = textOrNull(st, 0);
        // A null isAttendant counts as a patient.
        p.attendant = !st.isNull(1) && st.getInt(1) != 0;
        p.hospitalId = textOrNull(st, 2);
        // An empty hospital ID is treated like a missing one. It is stored as NULL, and deliverRun
        // then skips merge_patient for that person.
        if (p.hospitalId && p.hospitalId->empty())
            p.hospitalId.reset();
        p.identifier = textOrNull(st, 3);
        p.last = textOrNull(st, 4);
        p.first = textOrNull(st, 5);
        p.birth = textOrNull(st, 6);
        p.insurance = textOrNull(st, 7);
        // Columns 8 to 10 are the primary levels and 11 to 13 the secondary ones.
        for (int i = 0; i < 3; ++i) {
            p.primary.push_back(st.isNull(8 + i) ? std::string() : st.getText(8 + i));
            p.secondary.push_back(st.isNull(11 + i) ? std::string() : st.getText(11 + i));
        }
        people.push_back(std::move(p));
    }
    return people;
}

// The records of one of the run's tables in recording order, as three columns.
struct Columns {
    // For the record tables, a, b and c hold Time, Explanation and Depth; for samples they hold
    // time, text and value. All three grow together, one entry per row, so their lengths always
    // match.
    std::vector<std::string> a, b, c;
};

// table is pasted into the SQL text, so callers pass only the fixed table names used in
// deliverRun.
Columns runRecords(store::Database& db, const char* table, std::int64_t run) {
    Columns cols;
    auto st = db.prepare(std::string("SELECT Time, Explanation, Depth FROM ") + table +
                         " WHERE RunNumber = ? ORDER BY rowid");
    st.bind(1, run);
    while (st.step()) {
        cols.a.push_back(st.isNull(0) ? std::string() : st.getText(0));
        cols.b.push_back(st.isNull(1) ? std::string() : st.getText(1));
        cols.c.push_back(st.isNull(2) ? std::string() : st.getText(2));
    }
    return cols;
}

// The three arrays are unnested side by side, one row per index. WITH ORDINALITY numbers those
// rows from 1, and that number becomes seq; times {"a","b"} get seq 1 and 2. A whole table goes in
// one statement instead of one per row.
const char* const kInsertRecords =
    "INSERT INTO quorvel.run_records (chamber, run_number, kind, seq, time, explanation, depth) "
    "SELECT $1, $2::integer, $3::\"char\", s.o, s.t, s.e, s.d "
    "FROM unnest($4::text[], $5::text[], $6::text[]) WITH ORDINALITY AS s(t, e, d, o)";

const char* const kInsertSamples =
    "INSERT INTO quorvel.run_samples (chamber, run_number, seq, time, code, value) "
    "SELECT $1, $2::integer, s.o, s.t, s.c, s.v "
    "FROM unnest($3::text[], $4::text[], $5::text[]) WITH ORDINALITY AS s(t, c, v, o)";

// Sets exactly one of stored, alreadyThere or conflict, and fills the counts only when the run was
// stored.
DeliveryResult deliverRun(PgConnection& pg, store::Database& db, const std::string& serial,
                          const store::OutboxEntry& entry) {
    DeliveryResult result;
    const std::int64_t run = entry.number;
    const std::string runText = std::to_string(run);
    // The local rows are read before the central transaction opens, so a busy local database
    // never holds a central transaction open.
    std::vector<PgParam> headValues(7);
    {
        // Only the first local Runs row by rowid is used. If there is none, all seven head values
        // stay null and the run is still inserted.
        auto head = db.prepare("SELECT ExecutionTime, CreatorID, Profile_No, Profile_Name, "
                               "Description, PrimaryGasSupply, AirBreakMethod FROM Runs "
                               "WHERE RunNumber = ? ORDER BY rowid LIMIT 1");
        head.bind(1, run);
        if (head.step())
            for (int i = 0; i < 7; ++i)
                headValues[static_cast<size_t>(i)] = textOrNull(head, i);
    }
    const Columns events = runRecords(db, "PTGV", run);
    const Columns notes = runRecords(db, "Tags", run);
    const Columns alarms = runRecords(db, "Run_Alarms", run);
    const std::vector<Person> people = runPeople(db, run);
    Columns samples;
    // Samples come from the outbox payload, not from a local table.
    for (const control::RunRecord& r : control::ParseRunRecords(entry.payload)) {
        samples.a.push_back(r.time);
        samples.b.push_back(r.text);
        samples.c.push_back(r.value);
    }

    PgTransaction tx(pg);
    // The order must match $1 to $11: serial, run number, the seven head columns, then the event
    // and sample counts.
    std::vector<PgParam> params = {serial, runText};
    params.insert(params.end(), headValues.begin(), headValues.end());
    params.push_back(std::to_string(events.a.size()));
    params.push_back(std::to_string(samples.a.size()));
    // NULLIF makes an empty start time NULL before the cast, since '' is not a valid timestamp.
    // RETURNING 1 yields a row only when the insert happened, so zero rows means (chamber,
    // run_number) was already held.
    const PgResult inserted = pg.exec(
        "INSERT INTO quorvel.runs (chamber, run_number, execution_time, creator_id, profile_no, "
        "profile_name, description, primary_gas, air_break, events, samples) VALUES ($1, "
        "$2::integer, NULLIF($3, '')::timestamp, $4::integer, $5::integer, $6, $7, $8, $9, "
        "$10::integer, $11::integer) ON CONFLICT (chamber, run_number) DO NOTHING RETURNING 1",
        params);
    if (inserted.rows() == 0) {
        // The same run delivered again, or another run under a number that came round again
        // (the console's database put back from a backup): the second is noted, not merged.
        const PgResult held =
            pg.exec("SELECT execution_time IS NOT DISTINCT FROM NULLIF($3, '')::timestamp FROM "
                    "quorvel.runs WHERE chamber = $1 AND run_number = $2::integer",
                    {serial, runText, headValues[0]});
        // IS NOT DISTINCT FROM treats two nulls as equal. So only a differing start gives "f": for
        // example, central 10:00 against local 11:30 is a conflict, while equal starts, or both
        // null, mean alreadyThere.
        if (held.rows() == 1 && held.text(0, 0) == "f") {
            // The held row supplies central_start. The key includes chamber_start, so each
            // different start under one number is noted only once.
            pg.exec("INSERT INTO quorvel.run_conflicts (chamber, run_number, central_start, "
                    "chamber_start) SELECT $1, $2::integer, execution_time, NULLIF($3, "
                    "'')::timestamp FROM quorvel.runs WHERE chamber = $1 AND run_number = "
                    "$2::integer ON CONFLICT DO NOTHING",
                    {serial, runText, headValues[0]});
            result.conflict = true;
        } else {
            result.alreadyThere = true;
        }
        // The commit keeps the conflict note; nothing else was written.
        tx.commit();
        return result;
    }
    // An empty table skips the round trip; the insert would add no rows anyway.
    auto records = [&](const char* kind, const Columns& c) {
        if (c.a.empty())
            return;
        pg.exec(kInsertRecords, {serial, runText, std::string(kind), PgArrayLiteral(c.a),
                                 PgArrayLiteral(c.b), PgArrayLiteral(c.c)});
    };
    // The letters are the kind codes that run_records defines for events, notes and alarms.
    records("E", events);
    records("N", notes);
    records("A", alarms);
    if (!samples.a.empty())
        pg.exec(kInsertSamples, {serial, runText, PgArrayLiteral(samples.a),
                                 PgArrayLiteral(samples.b), PgArrayLiteral(samples.c)});
    int seq = 0;
    // ++seq numbers people from 1 in runPeople's order.
    for (const Person& p : people) {
        pg.exec("INSERT INTO quorvel.run_people (chamber, run_number, seq, trainee_number, "
                "is_attendant, hospital_id, identifier, last_name, first_name, birth_date, "
                "insurance, primary_codes, secondary_codes) VALUES ($1, $2::integer, "
                "$3::integer, $4::integer, $5::boolean, $6, $7, $8, $9, $10, $11, $12::text[], "
                "$13::text[])",
                {serial, runText, std::to_string(++seq), p.traineeNumber,
                 std::string(p.attendant ? "true" : "false"), p.hospitalId, p.identifier, p.last,
                 p.first, p.birth, p.insurance, PgArrayLiteral(p.primary),
                 PgArrayLiteral(p.secondary)});
        // The merge runs inside the run's transaction, so a failing merge undoes the whole run.
        // merge_patient finds the chamber from session_user, so pg must be logged in as that
        // chamber's role.
        if (p.hospitalId)
            pg.exec("SELECT quorvel.merge_patient($1, $2, $3, $4)",
                    {p.hospitalId, p.last, p.first, p.birth});
    }
    tx.commit();
    result.stored = true;
    result.events = static_cast<int>(events.a.size());
    result.samples = static_cast<int>(samples.a.size());
    return result;
}

// Re-reads the current Trainees row rather than a snapshot. A row that no longer exists, or one
// without a hospital ID, leaves every result flag false.
DeliveryResult deliverPatient(PgConnection& pg, store::Database& db,
                              const store::OutboxEntry& entry) {
    DeliveryResult result;
    auto st = db.prepare("SELECT Trainee_ID, LastName, FirstName, BirthDate FROM Trainees "
                         "WHERE TraineeNumber = ?");
    st.bind(1, entry.number);
    if (!st.step())
        return result; // removed since: the central copy stays as it was
    PgParam id = textOrNull(st, 0);
    if (!id || id->empty())
        return result;
    pg.exec("SELECT quorvel.merge_patient($1, $2, $3, $4)",
            {id, textOrNull(st, 1), textOrNull(st, 2), textOrNull(st, 3)});
    result.stored = true;
    return result;
}

// Reads only the first row. An empty vector means no row; otherwise the vector has exactly
// `columns` entries, which must equal the length of the SELECT list.
std::vector<PgParam> rowValues(store::Database& db, const char* sql, std::int64_t key,
                               int columns) {
    auto st = db.prepare(sql);
    st.bind(1, key);
    std::vector<PgParam> values;
    if (!st.step())
        return values;
    for (int i = 0; i < columns; ++i)
        values.push_back(textOrNull(st, i));
    return values;
}

DeliveryResult deliverAlarm(PgConnection& pg, store::Database& db, const std::string& serial,
                            const store::OutboxEntry& entry) {
    DeliveryResult result;
    std::vector<PgParam> v = rowValues(
        db,
        "SELECT ID, Kind, Priority, OnsetTime, ChamberPsi, SetpointPsi, Temperature, Oxygen, "
        "RunNumber, AckTime, AckUserID, AckUserName, ClearTime FROM AlarmHistory WHERE ID = ?",
        entry.number, 13);
    if (v.empty())
        return result;
    // The serial becomes $1, shifting the 13 local columns to $2 to $14.
    v.insert(v.begin(), PgParam(serial));
    // The acknowledgement and the clearing are set once; a delivery again changes nothing.
    pg.exec("INSERT INTO quorvel.alarm_history (chamber, id, kind, priority, onset_time, "
            "chamber_psi, setpoint_psi, temperature, oxygen, run_number, ack_time, ack_user_id, "
            "ack_user_name, clear_time) VALUES ($1, $2::bigint, $3, $4::integer, $5, "
            "$6::double precision, $7::double precision, $8::double precision, "
            "$9::double precision, $10::integer, $11, $12::integer, $13, $14) "
            "ON CONFLICT (chamber, id) DO UPDATE SET "
            "ack_time = coalesce(alarm_history.ack_time, EXCLUDED.ack_time), "
            "ack_user_id = coalesce(alarm_history.ack_user_id, EXCLUDED.ack_user_id), "
            "ack_user_name = coalesce(alarm_history.ack_user_name, EXCLUDED.ack_user_name), "
            "clear_time = coalesce(alarm_history.clear_time, EXCLUDED.clear_time)",
            v);
    result.stored = true;
    return result;
}

DeliveryResult deliverAudit(PgConnection& pg, store::Database& db, const std::string& serial,
                            const store::OutboxEntry& entry) {
    DeliveryResult result;
    std::vector<PgParam> v = rowValues(db,
                                       "SELECT Seq, EntryTime, UtcTime, UserName, UserID, "
                                       "Station, Kind, What, FromValue, ToValue, Hash FROM "
                                       "AuditTrail WHERE Seq = ?",
                                       entry.number, 11);
    if (v.empty())
        return result;
    v.insert(v.begin(), PgParam(serial));
    // Audit entries never change, so a repeat does nothing, and RETURNING tells a new row from one
    // already held.
    const PgResult r = pg.exec(
        "INSERT INTO quorvel.audit_trail (chamber, seq, entry_time, utc_time, user_name, "
        "user_id, station, kind, what, from_value, to_value, hash) VALUES ($1, $2::bigint, $3, "
        "$4, $5, $6::integer, $7, $8, $9, $10, $11, $12) ON CONFLICT (chamber, seq) DO NOTHING "
        "RETURNING 1",
        v);
    result.stored = r.rows() == 1;
    result.alreadyThere = r.rows() == 0;
    return result;
}

} // namespace

// deliverPatient takes no serial, because merge_patient derives the chamber from the logged-in
// role.
DeliveryResult Deliver(PgConnection& central, store::Database& local, const std::string& serial,
                       const store::OutboxEntry& entry) {
    if (entry.kind == store::kOutboxRun)
        return deliverRun(central, local, serial, entry);
    if (entry.kind == store::kOutboxPatient)
        return deliverPatient(central, local, entry);
    if (entry.kind == store::kOutboxAlarm)
        return deliverAlarm(central, local, serial, entry);
    if (entry.kind == store::kOutboxAudit)
        return deliverAudit(central, local, serial, entry);
    // entry.kind is a string here, so it can be appended to the error message.
    throw std::runtime_error("unknown outbox entry kind: " + entry.kind);
}

} // namespace quorvel::central
