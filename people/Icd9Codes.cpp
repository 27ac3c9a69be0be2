/*
 * Holds the built-in diagnosis rows in a static list built on first use, and writes them into a
 * new ICD9Codes table when the database has none. The existence check comes first; the table is
 * then created and the rows inserted inside a single transaction that is committed only after the
 * last row has gone in.
 */
#include "people/Icd9Codes.h"

namespace quorvel::people {

namespace {

// Explanations shared by several rows are named once, so those rows carry the very same text.
constexpr const char* kCarbonMonoxide = "Acute carbon monoxide intoxication";
constexpr const char* kDecompression = "Decompression illness";
constexpr const char* kEmbolism = "Gas embolism";
constexpr const char* kIschemia = "Acute traumatic peripheral ischemia";
constexpr const char* kCrush = "Crush injuries and suturing of severed limbs";
constexpr const char* kArterial = "Acute peripheral arterial insufficiency";
constexpr const char* kOsteomyelitis = "Chronic refractory osteomyelitis";
constexpr const char* kCyanide = "Cyanide poisoning";

} // namespace

const std::vector<Icd9Code>& BuiltInIcd9Codes() {
    // A function-local static: built once, even when the first calls come at the same time, and
    // returned by reference for the rest of the program; the ids run from 0 to 42 in row order.
    static const std::vector<Icd9Code> codes = {
        {0, "986", "*", "*", kCarbonMonoxide},
        {1, "993", "2", "*", kDecompression},
        {2, "993", "3", "*", kDecompression},
        {3, "958", "0", "*", kEmbolism},
        {4, "999", "1", "*", kEmbolism},
        {5, "400", "*", "*", "Gas gangrene"},
        {6, "902", "53", "*", kIschemia},
        {7, "903", "01", "*", kIschemia},
        {8, "903", "1", "*", kIschemia},
        {9, "904", "0", "*", kIschemia},
        {10, "904", "41", "*", kIschemia},
        {11, "927", "00", "*", kCrush},
        {12, "927", "03", "*", kCrush},
        {13, "927", "09", "*", kCrush},
        {14, "927", "11", "*", kCrush},
        {15, "927", "20", "*", kCrush},
        {16, "927", "21", "*", kCrush},
        {17, "927", "8", "*", kCrush},
        {18, "927", "9", "*", kCrush},
        {19, "928", "00", "*", kCrush},
        {20, "928", "01", "*", kCrush},
        {21, "928", "10", "*", kCrush},
        {22, "928", "11", "*", kCrush},
        {23, "928", "20", "*", kCrush},
        {24, "928", "21", "*", kCrush},
        {25, "928", "3", "*", kCrush},
        {26, "928", "8", "*", kCrush},
        {27, "928", "9", "*", kCrush},
        {28, "929", "0", "*", kCrush},
        {29, "929", "9", "*", kCrush},
        {30, "996", "90", "*", kCrush},
        {31, "996", "99", "*", kCrush},
        {32, "728", "86", "*", "Progressive necrotizing infections"},
        {33, "444", "21", "*", kArterial},
        {34, "444", "22", "*", kArterial},
        {35, "444", "81", "*", kArterial},
        {36, "996", "52", "*", "Preparation and preservation of compromised skin grafts"},
        {37, "730", "10", "*", kOsteomyelitis},
        {38, "730", "19", "*", kOsteomyelitis},
        {39, "526", "89", "*", "Osteoradionecrosis"},
        {40, "990", "*", "*", "Soft tissue radionecrosis"},
        {41, "987", "7", "*", kCyanide},
        {42, "989", "0", "*", kCyanide},
    };
    return codes;
}

// Returns false after only the lookup when a table of that name in any letter case exists, even an
// empty one.
bool CreateICD9Codes(store::Database& db) {
    // Table names compare without regard to case in the database, so any spelling counts.
    if (db.scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
                  {"ICD9Codes"}))
        return false;
    // One transaction: a start interrupted half-way must not leave a table that the next start
    // would take as complete.
    store::Transaction tx(db);
    // The ID column is declared NUMBER, which gives it numeric affinity in SQLite, so the integer
    // ids are stored as numbers.
    db.exec("CREATE TABLE ICD9Codes (ID NUMBER, FirstLevel TEXT, SecondLevel TEXT, "
            "ThirdLevel TEXT, Explanation TEXT)");
    // The statement is prepared once and reset before each row, so it can be stepped again with
    // that row's five values.
    store::Statement insert = db.prepare("INSERT INTO ICD9Codes VALUES (?, ?, ?, ?, ?)");
    for (const auto& c : BuiltInIcd9Codes()) {
        insert.reset();
        insert.bindAll({c.id, c.firstLevel, c.secondLevel, c.thirdLevel, c.explanation});
        insert.run();
    }
    // The commit comes after the last row, so the table and all its rows become visible together.
    tx.commit();
    return true;
}

} // namespace quorvel::people
