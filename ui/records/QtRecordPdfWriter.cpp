/*
 * Writes one run's treatment record as a PDF through the held Qt engine. The result is an empty
 * string on success; otherwise it is the engine's message or a fallback.
 */
#include "ui/records/QtRecordPdfWriter.h"

#include "records/Documents.h"

namespace quorvel::ui {

QtRecordPdfWriter::QtRecordPdfWriter(records::RecordSettings settings, std::string pictureFolder)
    : settings_(std::move(settings)), engine_(std::move(pictureFolder)) {}

std::string QtRecordPdfWriter::write(store::Database& db, int runNumber, const std::string& folder,
                                     const std::string& fileName) {
    // Works on a copy, so the configuration read for one write never changes the stored settings.
    records::RecordSettings settings = settings_;
    records::ReadRecordConfiguration(db, settings);
    const records::DocumentOutcome outcome =
        records::WriteRecordPdf(engine_, db, settings, runNumber, folder, fileName + ".pdf");
    if (outcome.ok)
        return {};
    return outcome.message.empty() ? std::string("the PDF record could not be written")
                                   : outcome.message;
}

} // namespace quorvel::ui
