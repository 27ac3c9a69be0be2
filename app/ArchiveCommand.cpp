/*
 * Runs the archive command from the command line. It parses the site folder and flags, refuses
 * while a run is under way or waiting for its restore, opens the site and resolves each identifier
 * to exactly one patient. It then guards against replacing an existing extract file, archives
 * through people::ArchivePatients and reports the outcome. Every check before ArchivePatients
 * returns before anything is archived; exit 2 is reserved for bad arguments.
 */
#include "app/ArchiveCommand.h"

#include "app/SiteStartup.h"
#include "people/PatientArchive.h"
#include "store/AuditTrail.h"

namespace quorvel::app {

const char* ArchiveCommandUsage() {
    return "       quorvel-admin archive DIR --patient IDENTIFIER... --to FOLDER [--remove]\n"
           "                 [--overwrite]            write the patients' runs to\n"
           "                                         FOLDER/ExtractedData.txt and delete them\n"
           "                                         (--remove: the patient records too)\n";
}

int RunArchiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << "usage:\n" << ArchiveCommandUsage();
        return 2;
    }
    const std::string& site = args[0];
    std::vector<std::string> identifiers;
    std::string folder;
    bool remove = false, overwrite = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--patient") {
            // --patient takes every following argument up to the next one starting with "--", so
            // "--patient A B --to F" gives A and B; a repeated --patient adds more.
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0)
                identifiers.push_back(args[++i]);
        } else if (args[i] == "--to" && i + 1 < args.size()) {
            folder = args[++i];
        } else if (args[i] == "--remove") {
            remove = true;
        } else if (args[i] == "--overwrite") {
            overwrite = true;
        } else {
            err << "quorvel-admin: unknown argument " << args[i] << "\nusage:\n"
                << ArchiveCommandUsage();
            return 2;
        }
    }
    if (identifiers.empty() || folder.empty()) {
        err << "usage:\n" << ArchiveCommandUsage();
        return 2;
    }
    // Before the database is opened: a run under way or waiting for its restore is not touched.
    if (const std::string why = people::ArchiveRefusal(site); !why.empty()) {
        err << "quorvel-admin: " << why << "\n";
        return 1;
    }
    // The data modules are built on the site folder before OpenSite checks and opens it.
    store::TDataModules dm(site);
    SystemClock clock;
    const SiteStartupResult r = OpenSite(site, dm, clock);
    if (!r.ok()) {
        err << "quorvel-admin: the site in " << site << " cannot be opened (" << r.failedStep
            << ": " << r.message << ")\n";
        return 1;
    }
    // Nobody logs in here: the trail names the command instead.
    store::SetAuditActor(dm.db(), {"quorvel-admin archive", 0});
    people::ArchiveRequest request;
    for (const auto& id : identifiers) {
        // Identifiers are matched exactly; no match or several matches stop the whole command
        // before any patient is archived.
        auto st = dm.db().prepare("SELECT TraineeNumber FROM Trainees WHERE Identifier = ?");
        st.bind(1, id);
        std::vector<std::int64_t> found;
        while (st.step())
            found.push_back(st.getInt(0));
        if (found.size() != 1) {
            err << "quorvel-admin: "
                << (found.empty() ? "there is no patient \"" : "more than one patient is \"") << id
                << "\"; nothing was archived\n";
            return 1;
        }
        request.patients.push_back(found.front());
    }
    // Checked here so that an existing extract is never replaced without --overwrite.
    if (realFileSystem().exists(joinPath(folder, people::kExtractFileName)) && !overwrite) {
        err << "quorvel-admin: " << joinPath(folder, people::kExtractFileName)
            << " already exists; give --overwrite to replace it\n";
        return 1;
    }
    request.removePatients = remove;
    request.folder = folder;
    request.programFolder = site;
    // The serial number comes from the settings that OpenSite read.
    request.serialNumber = r.settings.sn;
    const people::ArchiveResult a = people::ArchivePatients(dm.db(), request);
    if (!a.ok) {
        err << "quorvel-admin: " << a.error << "\n";
        return 1;
    }
    out << "Archived " << request.patients.size() << " patient(s) to " << a.file << ": "
        << a.runsDeleted << " run(s) deleted";
    if (a.runsKept)
        out << ", " << a.runsKept << " shared run(s) kept for their other patient";
    out << "\n";
    for (const auto& f : a.copiedFiles)
        out << "Copied the vital-signs file " << f << "\n";
    // Files left behind or not read whole are reported on err, yet the exit code stays 0 because
    // the archive itself succeeded.
    for (const auto& f : a.leftFiles)
        err << "quorvel-admin: the run file " << f << " could not be deleted\n";
    for (const auto& f : a.unreadFiles)
        err << "quorvel-admin: the run file " << f
            << " could not be read whole; it was left on the console\n";
    return 0;
}

} // namespace quorvel::app
