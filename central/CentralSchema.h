// The central database's tables, roles and rules, in numbered steps. `init` makes a new
// database up to the newest step; `upgrade` runs the steps a database lacks, each in a
// transaction of its own with its number, so an interrupted upgrade starts again where it
// stopped.
//
// Roles: quorvel_chamber (no log-in) is the group of the chambers' own roles; each chamber logs
// in as a role of its own (AddChamber) and, by row-level security on the chamber's serial, may
// insert and read only its own rows (nothing is ever updated or deleted by a chamber).
// quorvel_reader (no log-in) reads everything and writes nothing; reporting roles are its members
// (AddReader). Patients across chambers, keyed by the hospital's ID, are written only through the
// function quorvel_merge_patient, which records a differing name or birth date as a conflict and
// never overwrites.
#pragma once

#include "central/PgConnection.h"

#include <string>

namespace quorvel::central {

// The newest step this program knows.
int CentralSchemaNewest();

// The step the database is at (0 for a database without the schema).
int CentralSchemaVersion(PgConnection& c);

// Runs every missing step; returns the steps run. Throws PgError, and std::runtime_error for a
// database newer than this program.
int UpgradeCentralSchema(PgConnection& c);

// A chamber's role: made with its password (or given a new one), and the chamber's row. The
// serial is the chamber's as its rows carry it. Returns the role's name.
std::string AddChamber(PgConnection& c, const std::string& serial, const std::string& password);

// A reporting role (read-only) with its password.
void AddReader(PgConnection& c, const std::string& role, const std::string& password);

// The role name a chamber logs in as: "quorvel_ch_" and the serial's letters and digits.
std::string ChamberRoleName(const std::string& serial);

} // namespace quorvel::central
