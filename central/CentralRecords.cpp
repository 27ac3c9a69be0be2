/*
 * Rebuilds one central run in the console's own form. The run's head row, event, note and alarm
 * records, people and alarm history are copied into a newly created encrypted database, and its
 * samples go into a run-data file. Both live in a folder that exists only during the call. The
 * settings are then pointed at that folder and the chamber, and records::LoadTreatmentRecord reads
 * the copy. The folder, with the database in it, is deleted as the function returns. A second
 * function lists the runs a hospital ID took part in.
 */
#include "central/CentralRecords.h"

#include "control/RunImport.h"
#include "store/AlarmHistory.h"
#include "store/Schema.h"

#include <sys/random.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quorvel::central {

namespace {

// A folder of its own, removed with everything in it.
struct ScratchFolder {
    // mkdtemp creates the folder with owner-only permissions. Copying is deleted so only one
    // object ever removes the folder.
    std::string path;
    ScratchFolder() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "quorvel-central-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("no scratch folder for the central record");
        path = tmpl;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Turns 16 bytes from getrandom into 32 lowercase hex characters, high nibble first; byte 0x3c
// becomes "3c". A short read or error throws.
std::string randomKey() {
    unsigned char bytes[16];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        throw std::runtime_error("the system's random source gave no key");
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += kHex[b >> 4];
        hex += kHex[b & 0xf];
    }
    return hex;
}

// NULL becomes an empty SqlValue; every other value is passed on as text.
store::SqlValue valueOf(const PgResult& r, int row, int col) {
    if (r.isNull(row, col))
        return {};
    return r.text(row, col);
}

} // namespace

std::optional<records::TreatmentRecord>
LoadCentralTreatmentRecord(PgConnection& c, const records::RecordSettings& settings,
                           const std::string& chamber, int runNumber) {
    const std::string run = std::to_string(runNumber);
    const PgResult head =
        c.exec("SELECT to_char(execution_time, 'YYYY-MM-DD HH24:MI:SS'), profile_no, profile_name, "
               "description, primary_gas, air_break FROM quorvel.runs WHERE chamber = $1 AND "
               "run_number = $2::integer",
               {chamber, run});
    // Zero rows, or more than one, returns before any scratch folder is made.
    if (head.rows() != 1)
        return std::nullopt;
    // Kept for the Runs row and again to pick the run-data folder.
    const std::string executionTime = head.text(0, 0);

    // The scratch database holds patient data only while this function runs; its key is random
    // and its folder owner-only.
    ScratchFolder scratch;
    store::Database db;
    db.open(scratch.path + "/central.mdb", randomKey(), store::Database::Mode::CreateIfMissing);
    store::CreateSchema(db);
    store::CreateAlarmHistoryTable(db);
    // Everything is inserted in one transaction, committed before the record is read.
    store::Transaction tx(db);
    db.exec("INSERT INTO Runs (RunNumber, ExecutionTime, Profile_No, Profile_Name, Description, "
            "PrimaryGasSupply, AirBreakMethod) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {runNumber, executionTime, valueOf(head, 0, 1), valueOf(head, 0, 2),
             valueOf(head, 0, 3), valueOf(head, 0, 4), valueOf(head, 0, 5)});
    const PgResult recs = c.exec("SELECT kind, time, explanation, depth FROM quorvel.run_records "
                                 "WHERE chamber = $1 AND run_number = $2::integer ORDER BY kind, "
                                 "seq",
                                 {chamber, run});
    for (int i = 0; i < recs.rows(); ++i) {
        const std::string kind = recs.text(i, 0);
        // Kind "E" goes to PTGV, "N" to Tags, and any other kind to Run_Alarms.
        const char* table = kind == "E" ? "PTGV" : kind == "N" ? "Tags" : "Run_Alarms";
        db.exec(std::string("INSERT INTO ") + table +
                    " (RunNumber, Time, Explanation, Depth) VALUES (?, ?, ?, ?)",
                {runNumber, valueOf(recs, i, 1), valueOf(recs, i, 2), valueOf(recs, i, 3)});
    }
    const PgResult people = c.exec("SELECT seq, is_attendant, identifier FROM quorvel.run_people "
                                   "WHERE chamber = $1 AND run_number = $2::integer ORDER BY seq",
                                   {chamber, run});
    for (int i = 0; i < people.rows(); ++i) {
        // The central seq becomes the local TraineeNumber, so the Trainees row and its
        // Run_Trainees link share it. PostgreSQL's boolean text "t" maps to 1, anything else to 0.
        const std::int64_t n = people.integer(i, 0);
        db.exec("INSERT INTO Trainees (TraineeNumber, Identifier) VALUES (?, ?)",
                {n, valueOf(people, i, 2)});
        db.exec("INSERT INTO Run_Trainees (RunNumber, TraineeNumber, isAttendant) VALUES (?, ?, "
                "?)",
                {runNumber, n, people.text(i, 1) == "t" ? 1 : 0});
    }
    const PgResult alarms = c.exec(
        "SELECT id, kind, priority, onset_time, chamber_psi, setpoint_psi, temperature, oxygen, "
        "run_number, ack_time, ack_user_id, ack_user_name, clear_time FROM "
        "quorvel.alarm_history WHERE chamber = $1 AND run_number = $2::integer ORDER BY id",
        {chamber, run});
    for (int i = 0; i < alarms.rows(); ++i) {
        std::vector<store::SqlValue> v;
        v.reserve(13);
        // The 13 columns are copied in SELECT order, which matches the INSERT's column order.
        for (int k = 0; k < 13; ++k)
            v.push_back(valueOf(alarms, i, k));
        db.exec("INSERT INTO AlarmHistory (ID, Kind, Priority, OnsetTime, ChamberPsi, "
                "SetpointPsi, Temperature, Oxygen, RunNumber, AckTime, AckUserID, AckUserName, "
                "ClearTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                v);
    }
    tx.commit();

    // The samples in the archive's own form, where the record looks for them.
    DateTime started;
    // started is filled from the run's start text and picks the archive folder RunDataFolder
    // names.
    DateTime::fromSqlText(executionTime, started);
    const std::string folder = control::RunDataFolder(scratch.path, started);
    std::filesystem::create_directories(folder);
    const PgResult samples = c.exec("SELECT time, code, value FROM quorvel.run_samples WHERE "
                                    "chamber = $1 AND run_number = $2::integer ORDER BY seq",
                                    {chamber, run});
    {
        // Writes the file rundata<run>.txt with each sample as three CRLF-ended lines: time, code,
        // value. The block closes the stream so the file is complete before it is read.
        std::ofstream out(folder + "/rundata" + run + ".txt", std::ios::binary);
        for (int i = 0; i < samples.rows(); ++i)
            out << samples.text(i, 0) << "\r\n"
                << samples.text(i, 1) << "\r\n"
                << samples.text(i, 2) << "\r\n";
    }
    // A copy, so the caller's settings are untouched.
    records::RecordSettings s = settings;
    s.site = scratch.path;
    s.serial = chamber;
    // db was declared after scratch, so it is destroyed before the folder is removed.
    return records::LoadTreatmentRecord(db, s, runNumber);
}

std::vector<std::pair<std::string, int>> CentralRunsOfHospitalId(PgConnection& c,
                                                                 const std::string& hospitalId) {
    // EXISTS lists a run once even when the hospital ID appears in it twice. Runs are ordered by
    // start, then chamber, then run number.
    const PgResult runs = c.exec(
        "SELECT r.chamber, r.run_number FROM quorvel.runs r WHERE EXISTS (SELECT 1 FROM "
        "quorvel.run_people p WHERE p.chamber = r.chamber AND p.run_number = r.run_number AND "
        "p.hospital_id = $1) ORDER BY r.execution_time, r.chamber, r.run_number",
        {hospitalId});
    std::vector<std::pair<std::string, int>> out;
    out.reserve(static_cast<size_t>(runs.rows()));
    for (int i = 0; i < runs.rows(); ++i)
        out.emplace_back(runs.text(i, 0), static_cast<int>(runs.integer(i, 1)));
    return out;
}

} // namespace quorvel::central
