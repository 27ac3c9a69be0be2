/*
 * Builds and upgrades the central PostgreSQL schema from an ordered list of SQL scripts, and
 * creates the login roles that chambers and reporting tools use. The number of rows in the
 * bookkeeping table quorvel_schema.version is both how many scripts have run and the index of the
 * next one. UpgradeCentralSchema loops, running kSteps[at] and recording at+1, until that number
 * reaches kNewest. CentralSchemaVersion reads the number and gives 0 when the bookkeeping table is
 * absent. AddChamber and AddReader share withSettings, which grants a login role membership in a
 * group role created by step 1, so both need the schema upgraded first.
 */
#include "central/CentralSchema.h"

#include <cctype>
#include <stdexcept>

namespace quorvel::central {

namespace {

// Step 1: the tables of runs, their records and samples, patients and their conflicts.
const char* const kStep1 = R"SQL(
DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quorvel_chamber') THEN
    CREATE ROLE quorvel_chamber NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quorvel_reader') THEN
    CREATE ROLE quorvel_reader NOLOGIN;
  END IF;
END $$;

CREATE SCHEMA quorvel;
REVOKE ALL ON SCHEMA quorvel FROM PUBLIC;
GRANT USAGE ON SCHEMA quorvel TO quorvel_chamber, quorvel_reader;

CREATE TABLE quorvel.chambers (
  serial text PRIMARY KEY,
  role name NOT NULL UNIQUE,
  joined timestamptz NOT NULL DEFAULT now());

CREATE TABLE quorvel.runs (
  chamber text NOT NULL REFERENCES quorvel.chambers(serial),
  run_number integer NOT NULL,
  execution_time timestamp,
  creator_id integer,
  profile_no integer,
  profile_name text,
  description text,
  primary_gas text,
  air_break text,
  events integer NOT NULL,
  samples integer NOT NULL,
  received timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (chamber, run_number));
CREATE INDEX runs_time ON quorvel.runs (execution_time);

-- kind: 'E' an event (PTGV), 'N' a note (Tags), 'A' an alarm (Run_Alarms); seq: recording order.
CREATE TABLE quorvel.run_records (
  chamber text NOT NULL,
  run_number integer NOT NULL,
  kind "char" NOT NULL,
  seq integer NOT NULL,
  time text,
  explanation text,
  depth text,
  PRIMARY KEY (chamber, run_number, kind, seq),
  FOREIGN KEY (chamber, run_number) REFERENCES quorvel.runs(chamber, run_number));

CREATE TABLE quorvel.run_samples (
  chamber text NOT NULL,
  run_number integer NOT NULL,
  seq integer NOT NULL,
  time text,
  code text,
  value text,
  PRIMARY KEY (chamber, run_number, seq),
  FOREIGN KEY (chamber, run_number) REFERENCES quorvel.runs(chamber, run_number));

-- The patients and attendants of a run as the chamber knew them when the run was sent.
CREATE TABLE quorvel.run_people (
  chamber text NOT NULL,
  run_number integer NOT NULL,
  seq integer NOT NULL,
  trainee_number integer,
  is_attendant boolean NOT NULL,
  hospital_id text,
  identifier text,
  last_name text,
  first_name text,
  birth_date text,
  insurance text,
  primary_codes text[],
  secondary_codes text[],
  PRIMARY KEY (chamber, run_number, seq),
  FOREIGN KEY (chamber, run_number) REFERENCES quorvel.runs(chamber, run_number));
CREATE INDEX run_people_hospital ON quorvel.run_people (hospital_id);

-- One row per hospital ID across all chambers: the first chamber's name and birth date.
CREATE TABLE quorvel.patients (
  hospital_id text PRIMARY KEY,
  last_name text,
  first_name text,
  birth_date text,
  first_chamber text NOT NULL,
  first_seen timestamptz NOT NULL DEFAULT now());

CREATE TABLE quorvel.patient_conflicts (
  id bigserial PRIMARY KEY,
  hospital_id text NOT NULL REFERENCES quorvel.patients(hospital_id),
  chamber text NOT NULL,
  field text NOT NULL,
  central_value text,
  chamber_value text,
  noted timestamptz NOT NULL DEFAULT now(),
  resolved timestamptz,
  UNIQUE (hospital_id, chamber, field, chamber_value));

-- Rows of a chamber are its own: the role in `chambers` for that serial is the one logged in.
ALTER TABLE quorvel.chambers ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_row ON quorvel.chambers FOR SELECT TO quorvel_chamber
  USING (role = current_user);
CREATE POLICY reader ON quorvel.chambers FOR SELECT TO quorvel_reader USING (true);
GRANT SELECT ON quorvel.chambers TO quorvel_chamber, quorvel_reader;

DO $$
DECLARE t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['runs', 'run_records', 'run_samples', 'run_people'] LOOP
    EXECUTE format('ALTER TABLE quorvel.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('CREATE POLICY own_read ON quorvel.%I FOR SELECT TO quorvel_chamber '
                   'USING (chamber IN (SELECT serial FROM quorvel.chambers '
                   'WHERE role = current_user))', t);
    EXECUTE format('CREATE POLICY own_insert ON quorvel.%I FOR INSERT TO quorvel_chamber '
                   'WITH CHECK (chamber IN (SELECT serial FROM quorvel.chambers '
                   'WHERE role = current_user))', t);
    EXECUTE format('CREATE POLICY reader ON quorvel.%I FOR SELECT TO quorvel_reader '
                   'USING (true)', t);
    EXECUTE format('GRANT SELECT, INSERT ON quorvel.%I TO quorvel_chamber', t);
    EXECUTE format('GRANT SELECT ON quorvel.%I TO quorvel_reader', t);
  END LOOP;
END $$;

ALTER TABLE quorvel.patients ENABLE ROW LEVEL SECURITY;
ALTER TABLE quorvel.patient_conflicts ENABLE ROW LEVEL SECURITY;
CREATE POLICY reader ON quorvel.patients FOR SELECT TO quorvel_reader USING (true);
CREATE POLICY reader ON quorvel.patient_conflicts FOR SELECT TO quorvel_reader USING (true);
GRANT SELECT ON quorvel.patients, quorvel.patient_conflicts TO quorvel_reader;

-- A chamber's patient: a new hospital ID is added; a known one with another name or birth date
-- is a conflict for someone to resolve, the central row stays as it is. Runs as the schema's
-- owner, for the chamber of the role that logged in.
CREATE FUNCTION quorvel.merge_patient(p_hospital_id text, p_last text, p_first text,
                                      p_birth text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_chamber text;
  v_row quorvel.patients;
BEGIN
  SELECT serial INTO v_chamber FROM quorvel.chambers WHERE role = session_user;
  IF v_chamber IS NULL THEN
    RAISE EXCEPTION 'not a chamber''s role' USING ERRCODE = '42501';
  END IF;
  IF coalesce(p_hospital_id, '') = '' THEN
    RETURN;
  END IF;
  INSERT INTO quorvel.patients (hospital_id, last_name, first_name, birth_date, first_chamber)
    VALUES (p_hospital_id, p_last, p_first, p_birth, v_chamber)
    ON CONFLICT (hospital_id) DO NOTHING;
  SELECT * INTO v_row FROM quorvel.patients WHERE hospital_id = p_hospital_id;
  -- A value the chamber does not know is no conflict; one the central row lacks is filled in.
  UPDATE quorvel.patients SET
    last_name = coalesce(nullif(last_name, ''), nullif(p_last, '')),
    first_name = coalesce(nullif(first_name, ''), nullif(p_first, '')),
    birth_date = coalesce(nullif(birth_date, ''), nullif(p_birth, ''))
  WHERE hospital_id = p_hospital_id;
  SELECT * INTO v_row FROM quorvel.patients WHERE hospital_id = p_hospital_id;
  IF coalesce(p_last, '') <> '' AND v_row.last_name IS DISTINCT FROM p_last THEN
    INSERT INTO quorvel.patient_conflicts (hospital_id, chamber, field, central_value,
                                           chamber_value)
      VALUES (p_hospital_id, v_chamber, 'last name', v_row.last_name, p_last)
      ON CONFLICT DO NOTHING;
  END IF;
  IF coalesce(p_first, '') <> '' AND v_row.first_name IS DISTINCT FROM p_first THEN
    INSERT INTO quorvel.patient_conflicts (hospital_id, chamber, field, central_value,
                                           chamber_value)
      VALUES (p_hospital_id, v_chamber, 'first name', v_row.first_name, p_first)
      ON CONFLICT DO NOTHING;
  END IF;
  IF coalesce(p_birth, '') <> '' AND v_row.birth_date IS DISTINCT FROM p_birth THEN
    INSERT INTO quorvel.patient_conflicts (hospital_id, chamber, field, central_value,
                                           chamber_value)
      VALUES (p_hospital_id, v_chamber, 'birth date', v_row.birth_date, p_birth)
      ON CONFLICT DO NOTHING;
  END IF;
END $f$;
REVOKE ALL ON FUNCTION quorvel.merge_patient(text, text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.merge_patient(text, text, text, text) TO quorvel_chamber;
)SQL";

// Step 2: each chamber's alarm history and audit trail. An alarm's row is written at its onset
// and completed by its acknowledgement and clearing (which only ever go from unset to set).
const char* const kStep2 = R"SQL(
CREATE TABLE quorvel.alarm_history (
  chamber text NOT NULL REFERENCES quorvel.chambers(serial),
  id bigint NOT NULL,
  kind text,
  priority integer,
  onset_time text,
  chamber_psi double precision,
  setpoint_psi double precision,
  temperature double precision,
  oxygen double precision,
  run_number integer,
  ack_time text,
  ack_user_id integer,
  ack_user_name text,
  clear_time text,
  PRIMARY KEY (chamber, id));

CREATE TABLE quorvel.audit_trail (
  chamber text NOT NULL REFERENCES quorvel.chambers(serial),
  seq bigint NOT NULL,
  entry_time text,
  utc_time text,
  user_name text,
  user_id integer,
  station text,
  kind text,
  what text,
  from_value text,
  to_value text,
  hash text,
  PRIMARY KEY (chamber, seq));

DO $$
DECLARE t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['alarm_history', 'audit_trail'] LOOP
    EXECUTE format('ALTER TABLE quorvel.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('CREATE POLICY own_read ON quorvel.%I FOR SELECT TO quorvel_chamber '
                   'USING (chamber IN (SELECT serial FROM quorvel.chambers '
                   'WHERE role = current_user))', t);
    EXECUTE format('CREATE POLICY own_insert ON quorvel.%I FOR INSERT TO quorvel_chamber '
                   'WITH CHECK (chamber IN (SELECT serial FROM quorvel.chambers '
                   'WHERE role = current_user))', t);
    EXECUTE format('CREATE POLICY reader ON quorvel.%I FOR SELECT TO quorvel_reader '
                   'USING (true)', t);
    EXECUTE format('GRANT SELECT, INSERT ON quorvel.%I TO quorvel_chamber', t);
    EXECUTE format('GRANT SELECT ON quorvel.%I TO quorvel_reader', t);
  END LOOP;
END $$;
-- A run number that came round again (a console's database put back from a backup) with another
-- start than the run the central database holds under it: kept here for someone to sort out,
-- the run itself stays in the console's database.
CREATE TABLE quorvel.run_conflicts (
  chamber text NOT NULL REFERENCES quorvel.chambers(serial),
  run_number integer NOT NULL,
  central_start timestamp,
  chamber_start timestamp,
  noted timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (chamber, run_number, chamber_start));
ALTER TABLE quorvel.run_conflicts ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_read ON quorvel.run_conflicts FOR SELECT TO quorvel_chamber
  USING (chamber IN (SELECT serial FROM quorvel.chambers WHERE role = current_user));
CREATE POLICY own_insert ON quorvel.run_conflicts FOR INSERT TO quorvel_chamber
  WITH CHECK (chamber IN (SELECT serial FROM quorvel.chambers WHERE role = current_user));
CREATE POLICY reader ON quorvel.run_conflicts FOR SELECT TO quorvel_reader USING (true);
GRANT SELECT, INSERT ON quorvel.run_conflicts TO quorvel_chamber;
GRANT SELECT ON quorvel.run_conflicts TO quorvel_reader;

CREATE POLICY own_update ON quorvel.alarm_history FOR UPDATE TO quorvel_chamber
  USING (chamber IN (SELECT serial FROM quorvel.chambers WHERE role = current_user))
  WITH CHECK (chamber IN (SELECT serial FROM quorvel.chambers WHERE role = current_user));
GRANT UPDATE (ack_time, ack_user_id, ack_user_name, clear_time) ON quorvel.alarm_history
  TO quorvel_chamber;
)SQL";

// The array order is the upgrade order: a database at step N has run exactly the first N scripts.
// A new step can therefore only be appended. A database that already ran an existing entry never
// runs it again, so editing or reordering one would leave older databases different from new ones.
const char* const kSteps[] = {kStep1, kStep2};
// Computed from the array, so appending a script raises it; with kStep1 and kStep2 it is 2.
constexpr int kNewest = static_cast<int>(sizeof kSteps / sizeof kSteps[0]);

// to_regclass gives NULL instead of an error for a relation that does not exist, so this probe
// also works on an empty database. PostgreSQL's text form of a boolean is "t" or "f", and
// comparing with "t" turns the single cell into a bool.
bool hasVersionTable(PgConnection& c) {
    return c.exec("SELECT to_regclass('quorvel_schema.version') IS NOT NULL").text(0, 0) == "t";
}

} // namespace

int CentralSchemaNewest() {
    return kNewest;
}

// The probe comes first because selecting from a missing table raises an error. coalesce turns max
// over no rows into 0, so an empty table also reads as 0. Recorded steps 1 and 2 give 2.
int CentralSchemaVersion(PgConnection& c) {
    if (!hasVersionTable(c))
        return 0;
    const PgResult r = c.exec("SELECT coalesce(max(step), 0) FROM quorvel_schema.version");
    return static_cast<int>(r.integer(0, 0));
}

// Creates the bookkeeping schema and table on first use; IF NOT EXISTS lets that script run again
// harmlessly. Returns the number of steps this call applied: 0 for a database already at kNewest,
// and 2 for a fresh one with the scripts shown.
int UpgradeCentralSchema(PgConnection& c) {
    if (!hasVersionTable(c)) {
        c.execScript("CREATE SCHEMA IF NOT EXISTS quorvel_schema; "
                     "CREATE TABLE IF NOT EXISTS quorvel_schema.version (step integer PRIMARY "
                     "KEY, done timestamptz NOT NULL DEFAULT now()); "
                     "REVOKE ALL ON SCHEMA quorvel_schema FROM PUBLIC");
    }
    // Counts the steps committed by this call, for the return value.
    int run = 0;
    for (;;) {
        // The version is read inside the transaction that holds the lock and writes the step.
        // Because of that, the number read is still true when the script runs and when its row is
        // inserted.
        PgTransaction tx(c);
        // One upgrader at a time: a second one waits here and then finds the step done.
        c.exec("LOCK TABLE quorvel_schema.version IN EXCLUSIVE MODE");
        // Reading here, after the lock, rather than once before the loop, is what lets a waiting
        // upgrader see the step that the other upgrader just committed.
        const int at = CentralSchemaVersion(c);
        // A database upgraded by a newer build is refused before any script runs, since its later
        // steps are unknown to this code.
        if (at > kNewest)
            throw std::runtime_error("the central database is at step " + std::to_string(at) +
                                     ", newer than this program (" + std::to_string(kNewest) + ")");
        // Nothing was written; the commit ends the transaction and releases the table lock.
        if (at == kNewest) {
            tx.commit();
            return run;
        }
        // at indexes the next script: at 0 runs kStep1 and at 1 runs kStep2.
        c.execScript(kSteps[at]);
        // The primary key on step rejects a second row with the same number, so one step cannot be
        // recorded twice.
        c.exec("INSERT INTO quorvel_schema.version (step) VALUES ($1)", {std::to_string(at + 1)});
        tx.commit();
        ++run;
    }
}

// Each ASCII letter or digit is kept in lower case and every other byte becomes an underscore. For
// example, serial "HX-12b" gives "quorvel_ch_hx_12b". The result is used as an identifier through
// format's %I, so any characters left would still be quoted.
std::string ChamberRoleName(const std::string& serial) {
    std::string name = "quorvel_ch_";
    for (char ch : serial) {
        // The cast to unsigned char keeps isalnum and tolower defined for bytes above 127, which a
        // plain char may hold as negative values.
        const auto u = static_cast<unsigned char>(ch);
        if (std::isalnum(u))
            name += static_cast<char>(std::tolower(u));
        else
            name += '_';
    }
    return name;
}

namespace {

// Creates the role if absent, sets its password in every case, and grants it the group, all in one
// transaction. set_config's third argument true makes the three settings local to this
// transaction, so the password is gone from the session after commit or rollback. A DO block
// accepts no bound parameters, which is why the values reach it through settings.
void withSettings(PgConnection& c, const std::string& role, const std::string& password,
                  const std::string& group) {
    PgTransaction tx(c);
    c.exec("SELECT set_config('quorvel.role', $1, true), set_config('quorvel.password', $2, true), "
           "set_config('quorvel.group', $3, true)",
           {role, password, group});
    // Role names and passwords cannot be bound parameters of CREATE ROLE: the server quotes them
    // itself (format's %I and %L) from the transaction's settings, so neither ever becomes part
    // of this program's SQL text.
    c.exec("DO $$ BEGIN "
           "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = current_setting('quorvel.role')) "
           "THEN EXECUTE format('CREATE ROLE %I LOGIN', current_setting('quorvel.role')); END IF; "
           "EXECUTE format('ALTER ROLE %I LOGIN PASSWORD %L', current_setting('quorvel.role'), "
           "current_setting('quorvel.password')); "
           "EXECUTE format('GRANT %I TO %I', current_setting('quorvel.group'), "
           "current_setting('quorvel.role')); END $$");
    tx.commit();
}

} // namespace

// The role is made before the chambers row, so the row always names an existing role. Calling this
// again for a registered serial only resets the password: the insert does nothing and the
// read-back finds the same role. An empty serial is refused, since it would yield just the prefix
// as a role name.
std::string AddChamber(PgConnection& c, const std::string& serial, const std::string& password) {
    if (serial.empty())
        throw std::invalid_argument("a chamber needs its serial number");
    std::string role = ChamberRoleName(serial);
    withSettings(c, role, password, "quorvel_chamber");
    // ON CONFLICT (serial) turns a repeat registration into a no-op instead of an error.
    c.exec("INSERT INTO quorvel.chambers (serial, role) VALUES ($1, $2) "
           "ON CONFLICT (serial) DO NOTHING",
           {serial, role});
    // The row is read back because a serial already present keeps whatever role its row was given,
    // which the insert above leaves untouched. serial is the primary key, so rows() is 0 or 1.
    const PgResult r = c.exec("SELECT role FROM quorvel.chambers WHERE serial = $1", {serial});
    if (r.rows() != 1 || r.text(0, 0) != role)
        throw std::runtime_error("the serial " + serial + " belongs to another role");
    return role;
}

// A reader needs no row anywhere: the reader policies use USING (true), so the login role and its
// membership in quorvel_reader are enough.
void AddReader(PgConnection& c, const std::string& role, const std::string& password) {
    withSettings(c, role, password, "quorvel_reader");
}

} // namespace quorvel::central
