// The wound-care export's PDF record: the regular treatment record of a run, written by Qt's PDF
// engine through the records layout, atomically, into the export folder.
#pragma once

#include "app/WoundCare.h"
#include "records/TreatmentRecord.h"
#include "store/SqlDatabase.h"
#include "ui/records/QtDocuments.h"

#include <string>

namespace quorvel::ui {

class QtRecordPdfWriter final : public app::RecordPdfWriter {
public:
    // `settings` carries the site, serial number, form and version; the record's configuration
    // rows are read again at each write since they can change while the console runs.
    QtRecordPdfWriter(records::RecordSettings settings, std::string pictureFolder);
    std::string write(store::Database& db, int runNumber, const std::string& folder,
                      const std::string& fileName) override;

private:
    records::RecordSettings settings_;
    QtDocumentEngine engine_;
};

} // namespace quorvel::ui
