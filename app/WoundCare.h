// The file exchange with the outside wound-care records system. It drops patient files into an
// input folder, which the console imports into Trainees; after every completed run the console
// writes "<run>.txt" (and, when asked, the run's PDF record) into an output folder. Both sides
// only ever see whole files: exports are written under a temporary name and renamed, and an
// input file is read only once its size has stopped changing.
#pragma once

#include "common/Clock.h"
#include "common/FileSystem.h"
#include "common/Settings.h"
#include "store/SqlDatabase.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::app {

using WoundCareLog = std::function<void(const std::string&)>;
// Writes to the program's log (standard error).
void LogToStandardError(const std::string& line);

// The interface's settings with its folders made absolute: a relative folder lies in the
// program folder, and an empty one (or ".") is the default "WoundCare/In" or "WoundCare/Out".
// Nothing when the interface is not enabled.
struct WoundCareConfig {
    std::string inputFolder;
    std::string outputFolder;
    bool pdfReport = false;
    bool secondsPrecision = false;
};
std::optional<WoundCareConfig> WoundCareConfigOf(const StartupSettings& settings,
                                                 const std::string& programFolder);

// Why the interface may not use its folders, "" when it may. The other system drops and
// takes files there, and the import moves away what it cannot read, so neither folder may be
// the program folder or lie in it outside "WoundCare", and the two may not be the same folder.
std::string WoundCareFolderProblem(const WoundCareConfig& config, const std::string& programFolder);

// ---------------------------------------------------------------- import

// One patient line: nine comma-separated fields without quoting.
struct WoundCarePatient {
    std::int64_t patientNumber = 0; // Trainee_ID
    std::string lastName, firstName, middleInitial;
    std::string birthDate; // "yyyy-mm-dd", "" when the file gives none (empty or 00000000)
    std::string medicalRecord, prescription;
    std::int64_t totalOrdered = 0;
    std::int64_t visit = 0;
};
struct LineError {
    std::string reason;
};
std::variant<WoundCarePatient, LineError> ParsePatientLine(const std::string& line);

// "Smith, J." for Smith and John; the last name alone without a first name; never longer than
// an identifier may be.
std::string ImportedIdentifier(const std::string& lastName, const std::string& firstName);

struct ImportOutcome {
    int stored = 0; // lines added or updated (committed)
    int line = 0;   // the failing line (1-based), 0 when every line was stored
    std::string reason;
    bool ok() const { return line == 0 && reason.empty(); }
};
// Stores the lines of one file's text in one transaction. A failing line ends the file; the
// lines before it are committed. Throws store::SqlError when the database fails (nothing of
// the file is stored then).
ImportOutcome ImportPatientText(store::Database& db, const std::string& text, const DateTime& now);

// The text of an import file as UTF-8: UTF-8 as it is, anything else read as Latin-1.
std::string DecodeImportText(const std::string& bytes);

// The import timer's work. Every "*.txt" file of the folder is looked at on its own, in name
// order, so that one that cannot be handled never holds up the others.
class WoundCareImport {
public:
    // Files above this size are not read: the outside system writes a few lines per patient.
    static constexpr std::uintmax_t kMaxFileBytes = 16u << 20;
    // A file whose last line has no line break is taken as still being written; once its size
    // has stood still for this many ticks (a minute) its last line counts as finished.
    static constexpr int kUnfinishedLineTicks = 30;

    WoundCareImport(std::string inputFolder, std::function<store::Database*()> db,
                    const Clock& clock, WoundCareLog log = LogToStandardError,
                    FileSystem& fs = realFileSystem());

    // Waiting: files are there but none was ready; Busy: the database was held by another
    // connection and the file stays for a later tick; FolderRefused: see refuseFolder().
    enum class Step { Idle, Waiting, Imported, Rejected, DatabaseClosed, Busy, FolderRefused };
    // One tick: each "*.txt" file is read once two ticks have seen the same size (not 0) and
    // its last line is finished. A good file is deleted after its lines commit; a bad or
    // unreadable one is moved into "Rejected" with a ".error" file beside it that names the
    // line and the reason. A file that can be neither deleted nor moved is logged once and
    // passed over until it changes. Reports the weightiest step of the files looked at.
    Step tick();
    const std::string& rejectedFolder() const { return rejected_; }
    // The folder may not be used (WoundCareFolderProblem): every tick does nothing.
    void refuseFolder(std::string why) { refused_ = std::move(why); }

private:
    struct Seen {
        std::uintmax_t size = 0;
        std::int64_t modified = 0;
        int stableTicks = 0;
        bool stuck = false;     // neither deleted nor moved: passed over until it changes
        bool announced = false; // the log already said why it waits
    };
    Step handle(const std::string& name, store::Database& db);
    // False when the file could not be moved away.
    bool reject(const std::string& path, const std::string& name, const std::string& why);
    void announce(Seen& seen, const std::string& line);

    std::string folder_;
    std::string rejected_;
    std::function<store::Database*()> db_;
    const Clock& clock_;
    WoundCareLog log_;
    FileSystem& fs_;
    std::string refused_;
    std::map<std::string, Seen> seen_;
};

// ---------------------------------------------------------------- export

// The 21 items of the pre-treatment check list, as the check list shows them.
const std::vector<std::string>& CheckListCaptions();

// What the export line needs of one run, read from the database and the run-data archive.
struct RunEvent {
    std::string time; // "hh:nn:ss"
    std::string code;
    std::string depth;
};

// The export file's text for a run (without the patient part when `patientFields` is empty):
// key depths and times, oxygen minutes at depth, treatment units, notes, then the check list
// when it was filled.
std::string ExportText(const std::vector<std::string>& patientFields,
                       const std::vector<RunEvent>& events, const std::vector<std::string>& notes,
                       bool startsOnAir, bool secondsPrecision, bool checkListFilled);

// Whole minutes breathing oxygen at treatment depth, by the walk over the events.
int OxygenMinutesAtDepth(const std::vector<RunEvent>& events, bool startsOnAir);
// Minutes from the first "COMP" to the last "EOC", rounded up; 0 when either is missing.
int TreatmentMinutes(const std::vector<RunEvent>& events);
// 30-minute units: a rest of 16 minutes or more counts as one more.
int TreatmentUnits(int minutes);

// The run's regular treatment record as a PDF file. The records side provides the real one.
class RecordPdfWriter {
public:
    virtual ~RecordPdfWriter() = default;
    // Returns "" when "<folder>/<fileName>.pdf" was written, else why not. Only reads `db`.
    virtual std::string write(store::Database& db, int runNumber, const std::string& folder,
                              const std::string& fileName) = 0;
};
// Writes nothing and says so.
class NoRecordPdfWriter final : public RecordPdfWriter {
public:
    std::string write(store::Database&, int, const std::string&, const std::string&) override {
        return "PDFReportEnabled is set, but this build writes no PDF record yet";
    }
};

struct ExportOutcome {
    bool written = false;
    std::string file;     // the export file, when written
    std::string pdfFile;  // the PDF's name (without ".pdf"), when one was asked for
    std::string pdfError; // why no PDF was written
    std::string message;  // what happened, for the log
};

// "ExportRun": after a completed run has been stored. A run without a patient exports nothing.
ExportOutcome ExportRun(store::Database& db, const WoundCareConfig& config,
                        const std::string& programFolder, int runNumber, bool checkListFilled,
                        RecordPdfWriter& pdf, const WoundCareLog& log = LogToStandardError,
                        FileSystem& fs = realFileSystem());

// The interface object of an installation where it is enabled: its folders made at start-up,
// the import the console's timer drives and the export "Main Menu" calls.
class WoundCareInterface {
public:
    WoundCareInterface(WoundCareConfig config, std::string programFolder,
                       std::function<store::Database*()> db, const Clock& clock,
                       WoundCareLog log = LogToStandardError, FileSystem& fs = realFileSystem());

    // The PDF record's writer; without one no PDF is written and the log says why.
    void setPdfWriter(RecordPdfWriter* writer) { pdf_ = writer; }
    const WoundCareConfig& config() const { return config_; }
    // Why the folders are refused ("" when they are in use); nothing is imported or exported then.
    const std::string& folderProblem() const { return problem_; }
    WoundCareImport& importer() { return import_; }
    // Never throws: a failed export is logged and the run stays stored.
    ExportOutcome exportRun(int runNumber, bool checkListFilled);
    // For SessionFlow::setCompletedRunHook.
    std::function<void(int, bool)> completedRunHook() {
        return [this](int run, bool checkList) { exportRun(run, checkList); };
    }

private:
    WoundCareConfig config_;
    std::string programFolder_;
    std::function<store::Database*()> db_;
    WoundCareLog log_;
    FileSystem& fs_;
    WoundCareImport import_;
    std::string problem_;
    NoRecordPdfWriter noPdf_;
    RecordPdfWriter* pdf_ = nullptr;
};

} // namespace quorvel::app
