// The diagnosis-code table: the ICD-9 codes of the usual indications for hyperbaric oxygen
// treatment, created and filled at start-up when a database does not have the table yet.
#pragma once

#include "store/SqlDatabase.h"

#include <vector>

namespace quorvel::people {

struct Icd9Code {
    int id;
    const char* firstLevel;
    const char* secondLevel; // "*" when the code has none
    const char* thirdLevel;  // always "*" in the built-in rows
    const char* explanation;
};

const std::vector<Icd9Code>& BuiltInIcd9Codes();

// Creates table `ICD9Codes` with the built-in rows, all in one transaction, when the database
// has no such table; an existing table is never changed, whatever it holds. Returns whether
// the table was created.
bool CreateICD9Codes(store::Database& db);

} // namespace quorvel::people
