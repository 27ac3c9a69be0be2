// Printed documents: a layout drawn on a Canvas goes to a printer queue or into a PDF file
// through a DocumentEngine (the console's is Qt's printer and PDF engine). The PDF of a record is
// written atomically: to a temporary file beside the target, then renamed over it, so a reader
// never sees half a file and a failure leaves none.
#pragma once

#include "records/Canvas.h"
#include "records/TreatmentRecord.h"
#include "store/SqlDatabase.h"

#include <functional>
#include <string>

namespace quorvel::records {

// What the operator chose in the print dialog beyond the printer.
struct PageChoice {
    int copies = 1;
    double paperWidthMm = 0, paperHeightMm = 0; // portrait; 0: the printer's own paper
};

struct DocumentTarget {
    enum class Kind { Pdf, Printer } kind = Kind::Pdf;
    std::string destination; // the PDF file's path, or the printer queue ("" = default queue)
    std::string title;       // the job's title
    bool landscape = false;
    PageChoice page;
};

struct DocumentOutcome {
    bool ok = false;
    std::string message; // what went wrong, for the operator (empty when ok)
    std::string path;    // the PDF written (when ok)
    int pages = 0;
};

using DrawDocument = std::function<void(Canvas&)>;

class DocumentEngine {
public:
    virtual ~DocumentEngine() = default;
    // Draws the document onto pages of the target. Never throws.
    virtual DocumentOutcome render(const DocumentTarget& target, const DrawDocument& draw) = 0;
};

// Writes a PDF as `folder`/`fileName`, atomically. The file name is a plain name (no folder
// part); the folder must exist and be writable.
DocumentOutcome WritePdfAtomically(DocumentEngine& engine, const std::string& folder,
                                   const std::string& fileName, const std::string& title,
                                   bool landscape, const DrawDocument& draw,
                                   const PageChoice& page = {});

// The regular treatment record of run `runNumber` as a PDF in `folder`/`fileName`. An unknown
// run, a folder that cannot be written or a failed engine give ok == false and a message, and
// leave no file. Only reads the database.
DocumentOutcome WriteRecordPdf(DocumentEngine& engine, store::Database& db,
                               const RecordSettings& settings, int runNumber,
                               const std::string& folder, const std::string& fileName);

// The record of a run in the given form on a printer queue ("" = the default queue).
DocumentOutcome PrintRecord(DocumentEngine& engine, store::Database& db,
                            const RecordSettings& settings, int runNumber, RecordForm form,
                            const std::string& queue);

} // namespace quorvel::records
