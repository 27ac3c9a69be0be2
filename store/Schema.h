// The tables of the console's database, in their current layout. Table and column names are the
// console's established ones; every other module reads and writes them through bound statements.
#pragma once

#include "store/SqlDatabase.h"

namespace quorvel::store {

// Creates every table (and its indexes) that is missing; existing tables are left as they are.
void CreateSchema(Database& db);

// Creates the dictionary table with its index (a database from before the dictionary lacks it).
void CreateDictionaryTable(Database& db);

// Creates the audit trail's table with its index (a database from before the trail lacks it).
void CreateAuditTrailTable(Database& db);

// The tables a complete database has, in the order the data module opens them.
const std::vector<std::string>& SchemaTableNames();

// The unset value of an alarm limit.
constexpr double kUnsetLimit = -9999999;

} // namespace quorvel::store
