// Making and looking after installations from the command line (`quorvel-admin`): a new site
// with every table and sensible default rows, the row counts of a site, and a change of the
// database key that keeps the database and the secrets file in step.
#pragma once

#include "common/FileSystem.h"
#include "store/SqlDatabase.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

class SiteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct NewSiteOptions {
    bool demo = false; // the simulated board instead of a real one
};

// The controller gains a new installation starts with (the six PID_Configuration values).
struct ControllerGains {
    double compP, compI, compD, ventP, ventI, ventD;
};
inline constexpr ControllerGains kNewSiteGains{350, 0.1, 0, 800, 0.1, 0};
// The controllers' dead band of a new installation, percent of the pressure range: none. Inside a
// band the controller's output stands still, so the valve works as a relay around the setpoint
// and the chamber cycles across the band; on a fast chamber that cycle grows on the ramps.
inline constexpr double kNewSiteDeadBandPercent = 0;

// Makes a new installation in `folder` (created when missing): the configuration file with its
// defaults and the language list, the secrets file, and a new encrypted database with every table
// and the default channel, digital-line, alarm, controller, flow-table, configuration,
// diagnosis-code and dictionary rows. Refuses a folder that already holds an installation.
// Throws SiteError.
void CreateSite(const std::string& folder, const NewSiteOptions& options,
                FileSystem& fs = realFileSystem());

// Fills the default rows into a database that has just been given its tables.
void InsertDefaultRows(store::Database& db);

// The number of rows of every table of the schema, in schema order (-1 for a missing table).
std::vector<std::pair<std::string, std::int64_t>> TableRowCounts(store::Database& db);

struct RekeyResult {
    bool ok = false;
    std::string message; // never holds a key
};

// Changes the database key of the installation: the database is given the new key first, then
// the secrets file is rewritten atomically; when that write fails the database is given its old
// key back. The automatic backup copy, when it opens with the old key, is changed as well so
// that a recovery still works. Every outcome is told in `message`.
RekeyResult RekeySite(const std::string& folder, const std::string& newKey,
                      FileSystem& fs = realFileSystem());

} // namespace quorvel
