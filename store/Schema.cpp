/*
 * Holds the CREATE statements for every table and index of the current layout as fixed SQL text
 * and runs them on a given connection. CreateSchema runs the whole list inside one write
 * transaction, so if any statement throws, the transaction rolls back and none of the missing
 * tables is created. CreateDictionaryTable and CreateAuditTrailTable run only their own statements
 * and open no transaction of their own. Every statement uses IF NOT EXISTS, so running it where
 * the object already exists changes nothing, and an existing table keeps its columns even when
 * they differ from the text here. SchemaTableNames gives the list of table names to check against.
 */
#include "store/Schema.h"

namespace quorvel::store {

namespace {

// Kept as a named constant so CreateSchema and CreateDictionaryTable run exactly the same text.
// Word_NO, as INTEGER PRIMARY KEY AUTOINCREMENT, is the row id: new rows get numbers above any
// number used before, even after deletions.
const char* const kCreateDictionary =
    "CREATE TABLE IF NOT EXISTS Dictionary (English TEXT(255), Arabic TEXT(255), "
    "Japanese TEXT(255), Spanish TEXT(255), Word_NO INTEGER PRIMARY KEY AUTOINCREMENT)";
// A query that filters or sorts on English can use this index rather than scan the whole table.
const char* const kCreateDictionaryIndex =
    "CREATE INDEX IF NOT EXISTS idxDictionaryEnglish ON Dictionary (English)";

// Shared by CreateSchema and CreateAuditTrailTable for the same reason as the dictionary text.
// Seq, as INTEGER PRIMARY KEY, is the row id itself, not a separate column.
const char* const kCreateAuditTrail =
    "CREATE TABLE IF NOT EXISTS AuditTrail (Seq INTEGER PRIMARY KEY, EntryTime TEXT, "
    "UtcTime TEXT, UserName TEXT, UserID INTEGER, Station TEXT, Kind TEXT, What TEXT, "
    "FromValue TEXT, ToValue TEXT, Hash TEXT)";
// The screen filters by day, user and kind; each index also holds the row's Seq, so the list of
// matching rows is read from the index alone.
const char* const kCreateAuditTrailIndex =
    "CREATE INDEX IF NOT EXISTS idxAuditTrailTime ON AuditTrail (EntryTime)";
// EntryTime comes second, so one user's rows within a time range form one contiguous stretch of
// this index, already in time order.
const char* const kCreateAuditTrailUserIndex =
    "CREATE INDEX IF NOT EXISTS idxAuditTrailUser ON AuditTrail (UserName, EntryTime)";
// Same shape as the user index: one kind's rows within a time range are read in time order.
const char* const kCreateAuditTrailKindIndex =
    "CREATE INDEX IF NOT EXISTS idxAuditTrailKind ON AuditTrail (Kind, EntryTime)";

// Column types follow the console's established kinds of value: BIT columns hold 0 or 1, dates
// are "yyyy-mm-dd hh:mm:ss" text, counters are SQLite row ids.
const char* const kCreate[] = {
    "CREATE TABLE IF NOT EXISTS UserInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT, UserName TEXT, "
    "Password TEXT, Name TEXT, Surname TEXT, AccessRight INTEGER)",

    "CREATE TABLE IF NOT EXISTS Profile (Profile_No INTEGER PRIMARY KEY AUTOINCREMENT, "
    "Profile_Name TEXT, Description TEXT, Creation_Date DATETIME, Creation_User_ID INTEGER, "
    "Modification_Date DATETIME, Modification_User_ID INTEGER, Mask_Altitude INTEGER)",

    "CREATE TABLE IF NOT EXISTS Profile_Segments (Profile_No INTEGER, Segment_No INTEGER, "
    "Profile_Type INTEGER, Duration INTEGER, End_Depth REAL, Pause_At_The_End BIT, Curve BIT, "
    "Flow_Rate INTEGER, Print_Interval INTEGER, Oxygen BIT)",
    "CREATE INDEX IF NOT EXISTS idxSegmentsProfile ON Profile_Segments (Profile_No, Segment_No)",

    "CREATE TABLE IF NOT EXISTS AnalogInputChannels (Channel_No INTEGER, Signal_Name TEXT, "
    "Min_EU REAL, Max_EU REAL, Min_Voltage REAL, Max_Voltage REAL, Gain INTEGER)",

    "CREATE TABLE IF NOT EXISTS AnalogOutputChannels (Channel_No INTEGER, Signal_Name TEXT, "
    "Min_EU REAL, Max_EU REAL, Min_Voltage REAL, Max_Voltage REAL)",

    "CREATE TABLE IF NOT EXISTS Alarms (AlarmName TEXT, WarningMinimum REAL, "
    "EmergencyMinimum REAL)",

    "CREATE TABLE IF NOT EXISTS PID_Configuration (Vent_P REAL, Vent_I REAL, Vent_D REAL, "
    "Comp_P REAL, Comp_I REAL, Comp_D REAL)",

    "CREATE TABLE IF NOT EXISTS Digital_IO (DI_DoorLocked BYTE, DI_EndTreatment BYTE, "
    "DI_PatReq BYTE, DI_DCOK BYTE, DI_TurnOff BYTE, DO_AlarmBuzzer BYTE, DO_EOC BYTE, "
    "DO_WatchDog BYTE, DO_Apc BYTE, DO_Electric BYTE, DO_ShutDown BYTE, DO_SystemPower BYTE)",

    "CREATE TABLE IF NOT EXISTS Trainees (TraineeNumber INTEGER PRIMARY KEY AUTOINCREMENT, "
    "Identifier TEXT, Trainee_ID INTEGER, DateAdded DATETIME, Active BIT DEFAULT 1, "
    "Insurance TEXT(20), PFirstLevel TEXT(20), PSecondLevel TEXT(20), PThirdLevel TEXT(20), "
    "SFirstLevel TEXT(20), SSecondLevel TEXT(20), SThirdLevel TEXT(20), LastName TEXT(20), "
    "FirstName TEXT(20), MiddleInitial TEXT(20), BirthDate DATETIME, MedicalRecordN TEXT(20), "
    "PrescriptionN TEXT(20), TotalPresOrdered INTEGER, Visit_ID INTEGER, Flag BIT)",

    "CREATE TABLE IF NOT EXISTS Runs (RunNumber INTEGER, ExecutionTime DATETIME, "
    "CreatorID INTEGER, Profile_No INTEGER, Profile_Name TEXT, Description TEXT, "
    "PrimaryGasSupply TEXT, AirBreakMethod TEXT)",
    "CREATE INDEX IF NOT EXISTS idxRunsNumber ON Runs (RunNumber)",

    "CREATE TABLE IF NOT EXISTS Run_Trainees (RunNumber INTEGER, TraineeNumber INTEGER, "
    "isAttendant BIT)",
    "CREATE INDEX IF NOT EXISTS idxRunTraineesRun ON Run_Trainees (RunNumber)",
    "CREATE INDEX IF NOT EXISTS idxRunTraineesTrainee ON Run_Trainees (TraineeNumber)",

    "CREATE TABLE IF NOT EXISTS Tags (RunNumber INTEGER, Time TEXT, Explanation TEXT, "
    "Depth TEXT)",
    "CREATE INDEX IF NOT EXISTS idxTagsRun ON Tags (RunNumber, Time)",

    "CREATE TABLE IF NOT EXISTS Run_Alarms (RunNumber INTEGER, Time TEXT, Explanation TEXT, "
    "Depth TEXT)",
    "CREATE INDEX IF NOT EXISTS idxRunAlarmsRun ON Run_Alarms (RunNumber, Time)",

    "CREATE TABLE IF NOT EXISTS PTGV (RunNumber INTEGER, Time TEXT, Explanation TEXT, "
    "Depth TEXT)",
    "CREATE INDEX IF NOT EXISTS idxPTGVRun ON PTGV (RunNumber, Time)",

    "CREATE TABLE IF NOT EXISTS Lookup_Table (Flow_Rate INTEGER, P_5 REAL, P_7 REAL, P_9 REAL, "
    "P_11 REAL, P_13 REAL, P_15 REAL, P_17 REAL, P_19 REAL, P_21 REAL, P_23 REAL, P_25 REAL, "
    "P_27 REAL, P_29 REAL)",

    "CREATE TABLE IF NOT EXISTS Configuration (Cycle_Number INTEGER, Pressure_Scale INTEGER, "
    "Temperature_Scale INTEGER, Time_Scale INTEGER, PIDDeadBand REAL, CompValveLowLimit REAL, "
    "TimeRequirement NUMBER, SmartValveEnabled BIT)",

    kCreateDictionary,
    kCreateDictionaryIndex,

    "CREATE TABLE IF NOT EXISTS ICD9Codes (ID NUMBER, FirstLevel TEXT, SecondLevel TEXT, "
    "ThirdLevel TEXT, Explanation TEXT)",

    kCreateAuditTrail,
    kCreateAuditTrailIndex,
    kCreateAuditTrailUserIndex,
    kCreateAuditTrailKindIndex,
};

} // namespace

// Each CREATE INDEX comes after its table in kCreate; an index listed before its table would fail
// and roll back the whole run. The Transaction's BEGIN IMMEDIATE takes the write lock first, so a
// database held by another connection fails here, after the busy wait, before anything is created.
void CreateSchema(Database& db) {
    Transaction tx(db);
    for (const char* sql : kCreate)
        db.exec(sql);
    // Without this commit, the Transaction's destructor rolls back and every statement above is
    // undone.
    tx.commit();
}

// There is no transaction here. With none open in the caller, each statement commits on its own,
// so a failing index statement leaves the table in place without its index.
void CreateDictionaryTable(Database& db) {
    db.exec(kCreateDictionary);
    db.exec(kCreateDictionaryIndex);
}

// Same as the dictionary: four separate statements, each committed on its own when the caller has
// no transaction open.
void CreateAuditTrailTable(Database& db) {
    db.exec(kCreateAuditTrail);
    db.exec(kCreateAuditTrailIndex);
    db.exec(kCreateAuditTrailUserIndex);
    db.exec(kCreateAuditTrailKindIndex);
}

// The static is built once, on the first call; the language makes that first construction
// thread-safe. The list has the same 19 tables as kCreate, but PTGV sits in a different place, so
// a table added to one list needs an entry in the other as well.
const std::vector<std::string>& SchemaTableNames() {
    static const std::vector<std::string> names = {"UserInfo",
                                                   "Profile",
                                                   "Profile_Segments",
                                                   "AnalogInputChannels",
                                                   "AnalogOutputChannels",
                                                   "Alarms",
                                                   "PID_Configuration",
                                                   "Digital_IO",
                                                   "Trainees",
                                                   "Runs",
                                                   "Run_Trainees",
                                                   "Tags",
                                                   "Run_Alarms",
                                                   "Lookup_Table",
                                                   "Configuration",
                                                   "PTGV",
                                                   "Dictionary",
                                                   "ICD9Codes",
                                                   "AuditTrail"};
    // The reference is to the static, so it stays valid for the rest of the program run.
    return names;
}

} // namespace quorvel::store
