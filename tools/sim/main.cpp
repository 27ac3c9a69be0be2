// quorvel-sim: runs a treatment profile on a site without screens, the way the console would,
// and prints the ticket on standard output.
#include "sim/RemoteSimulation.h"
#include "sim/Simulator.h"

#include "app/WoundCare.h"
#include "common/IniFile.h"
#include "common/Settings.h"
#include "common/SitePaths.h"
#include "records/TreatmentRecord.h"
#ifdef QUORVEL_RECORD_PDF
#include "ui/records/QtRecordPdfWriter.h"
#include "ui/shell/TF_AboutForm.h"

#include <QGuiApplication>
#endif

#include <iostream>
#include <memory>

namespace {

using namespace quorvel;

#ifdef QUORVEL_RECORD_PDF

// The wound-care export's PDF record, drawn by Qt's PDF engine on the offscreen platform. Qt is
// started only when a record is asked for, so a site without the interface runs without it.
class OffscreenRecordPdf final : public app::RecordPdfWriter {
public:
    OffscreenRecordPdf(int& argc, char** argv, std::string site)
        : argc_(argc), argv_(argv), site_(std::move(site)) {}

    std::string write(store::Database& db, int runNumber, const std::string& folder,
                      const std::string& fileName) override {
        if (!app_) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            app_ = std::make_unique<QGuiApplication>(argc_, argv_);
        }
        if (!writer_) {
            records::RecordSettings settings;
            settings.site = site_;
            IniFile ini(SitePaths(site_).configurationFile());
            settings.serial = ini.ReadString(kConfigurationSection, "SN", "");
            settings.formType = ini.ReadString(kConfigurationSection, "FormType", "");
            settings.softwareVersion = ui::TF_AboutForm::VersionText().toStdString();
            writer_ = std::make_unique<ui::QtRecordPdfWriter>(settings, site_);
        }
        return writer_->write(db, runNumber, folder, fileName);
    }

private:
    int& argc_;
    char** argv_;
    std::string site_;
    std::unique_ptr<QGuiApplication> app_;
    std::unique_ptr<ui::QtRecordPdfWriter> writer_;
};
#else
using OffscreenRecordPdf = app::NoRecordPdfWriter;
#endif

} // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = app::ParseSimArgs(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "quorvel-sim: " << error << '\n' << app::SimUsage();
        return 64;
    }
    SystemClock clock;
    // The station in a control process: the simulated operator is one of its consoles.
    if (!options->control.empty())
        return app::RunRemoteSimulation(*options, clock, std::cerr);
#ifdef QUORVEL_RECORD_PDF
    OffscreenRecordPdf recordPdf(argc, argv, options->site);
#else
    OffscreenRecordPdf recordPdf;
#endif
    return app::RunSimulator(*options, clock, std::cout, std::cerr, nullptr, &recordPdf);
}
