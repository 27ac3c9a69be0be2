// quorvel-report: the treatment records, the multiple-record and activity reports and the profile
// printout of an installation, as a PDF file or on a CUPS queue, without the console. It opens
// the site for reading only, so it can run beside a console that is treating a patient.
#include "app/SiteAudit.h"
#include "app/SiteStartup.h"
#include "central/CentralRecords.h"
#include "central/CentralReports.h"
#include "common/Clock.h"
#include "i18n/Dictionary.h"
#include "records/AlarmReport.h"
#include "records/AuditReport.h"
#include "records/Documents.h"
#include "records/ProfilePrintout.h"
#include "records/ReportLayouts.h"
#include "records/Reports.h"
#include "records/TreatmentRecord.h"
#include "ui/records/QtDocuments.h"
#include "ui/shell/TF_AboutForm.h"

#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace quorvel;

namespace {

// Prints the command forms to standard error and returns 2, the exit code used for any malformed
// command line.
int usage() {
    std::cerr
        << "usage: quorvel-report record SITE RUN OUTPUT [--form regular|dunmarra|carrowlin]\n"
           "       quorvel-report records SITE [--patient IDENTIFIER]... "
           "[--from DATE --to DATE | --on DATE] OUTPUT\n"
           "       quorvel-report activity SITE --from DATE --to DATE OUTPUT\n"
           "       quorvel-report profile SITE NAME OUTPUT\n"
           "       quorvel-report audit SITE --from DATE --to DATE [OUTPUT]\n"
           "       quorvel-report alarms SITE --from DATE --to DATE [OUTPUT]\n"
           "       quorvel-report --central CONNINFO activity SITE --from DATE --to DATE OUTPUT\n"
           "       quorvel-report --central CONNINFO record SITE CHAMBER RUN OUTPUT\n"
           "       quorvel-report --central CONNINFO records SITE --patient HOSPITAL-ID OUTPUT\n"
           "           every chamber's runs from the hospital's central database (the password\n"
           "           from libpq's passfile, never from the command line); SITE gives the\n"
           "           units, words and headers\n"
           "OUTPUT is --pdf FILE or --printer QUEUE (the audit trail and the alarms without\n"
           "one: text on standard output); dates are YYYY-MM-DD.\n";
    return 2;
}

// Every error exits through here: the message goes to standard error with the tool's name in
// front. The code defaults to 1; argument errors pass 2 so that they match usage().
int fail(const std::string& message, int code = 1) {
    std::cerr << "quorvel-report: " << message << "\n";
    return code;
}

// The parsed command line. Repeated options such as several --patient are all kept in the
// multimap. get() returns one of them, or an empty string when the option is absent. bad marks a
// command line that main answers with usage().
struct Args {
    std::vector<std::string> positional;
    std::multimap<std::string, std::string> options;
    bool bad = false;
    std::string get(const std::string& k) const {
        const auto it = options.find(k);
        return it == options.end() ? std::string() : it->second;
    }
    bool has(const std::string& k) const { return options.count(k) != 0; }
};

// Scanning starts at argv[2] because argv[1] is the command. Each argument that begins with "--"
// takes the next argument as its value. A trailing option with no value sets bad and stops the
// scan. Main calls this only when argc is at least 3, so argv[1] exists.
Args parse(int argc, char** argv) {
    Args a;
    for (int i = 2; i < argc; ++i) {
        const std::string s = argv[i];
        if (s.rfind("--", 0) == 0) {
            if (i + 1 >= argc) {
                a.bad = true;
                break;
            }
            a.options.emplace(s, argv[++i]);
        } else {
            a.positional.push_back(s);
        }
    }
    // Any option outside the seven known ones makes the whole command line bad, even when the
    // command would ignore it.
    for (const auto& [k, v] : a.options)
        if (k != "--pdf" && k != "--printer" && k != "--form" && k != "--patient" &&
            k != "--from" && k != "--to" && k != "--on")
            a.bad = true;
    // Only audit and alarms may leave out an output, in which case they print text. Every other
    // command needs exactly one of --pdf and --printer, and no command may have both.
    const bool textAllowed = std::string(argv[1]) == "audit" || std::string(argv[1]) == "alarms";
    if (a.has("--pdf") && a.has("--printer"))
        a.bad = true;
    if (!textAllowed && !a.has("--pdf") && !a.has("--printer"))
        a.bad = true;
    return a;
}

// A word of the printed record in the site's language, looked up without adding anything to
// the dictionary (the site is open for reading only).
std::string word(store::Database& db, int language, const std::string& english) {
    // Language 0, or a language with no dictionary column, gets the English word unchanged. The
    // column name comes from the i18n table, never from the command line.
    const char* column = i18n::LanguageColumn(language);
    if (!column || language == 0)
        return english;
    // The lowest Word_NO wins when several rows share the English text. A null, empty or undefined
    // translation, or any database error, falls back to the English word, so a missing translation
    // never stops a printout.
    try {
        const auto v = db.scalar(std::string("SELECT ") + column +
                                     " FROM Dictionary WHERE English = ? ORDER BY Word_NO LIMIT 1",
                                 {english});
        if (v && !v->isNull() && !v->asText().empty() && v->asText() != i18n::kUndefined)
            return v->asText();
    } catch (const std::exception&) {
    }
    return english;
}

// The same draw callback serves both targets. For a PDF, the path is made absolute and split into
// folder and file name for WritePdfAtomically. For example, "out/r.pdf" run from /tmp gives
// /tmp/out and r.pdf. Otherwise the document goes to the CUPS queue named by --printer.
records::DocumentOutcome output(records::DocumentEngine& engine, const Args& a,
                                const std::string& title, bool landscape,
                                const records::DrawDocument& draw) {
    if (a.has("--pdf")) {
        const std::filesystem::path pdf = std::filesystem::absolute(a.get("--pdf"));
        return records::WritePdfAtomically(engine, pdf.parent_path().string(),
                                           pdf.filename().string(), title, landscape, draw);
    }
    records::DocumentTarget t;
    t.kind = records::DocumentTarget::Kind::Printer;
    t.destination = a.get("--printer");
    t.title = title;
    t.landscape = landscape;
    return engine.render(t, draw);
}

// A failed outcome exits with 1 and its message. On success, one line reports the file and page
// count or the queue, and the exit code is 0.
int finish(const records::DocumentOutcome& out, const Args& a) {
    if (!out.ok)
        return fail(out.message);
    if (a.has("--pdf"))
        std::cout << "Wrote " << out.path << " (" << out.pages << " pages)\n";
    else
        std::cout << "Sent " << out.pages << " pages to " << a.get("--printer") << "\n";
    return 0;
}

// Returns an empty optional and fills bad when the text is not a date. Callers parse --from, then
// --to, so when both are wrong the message names --to.
std::optional<records::Day> dateOption(const Args& a, const std::string& key, std::string& bad) {
    const auto d = records::ParseDay(a.get(key));
    if (!d)
        bad = "not a date (YYYY-MM-DD): " + key + " \"" + a.get(key) + "\"";
    return d;
}

} // namespace

// Exit codes: 0 on success, 2 for usage and argument errors, 1 for a site, database or output
// failure.
int main(int argc, char** argv) {
    // "--central CONNINFO" before the command: the reports across chambers.
    std::string centralConninfo;
    // The shift drops "--central CONNINFO" and leaves the program name in front. For example,
    // "prog --central host=db activity S ..." becomes "prog activity S ..." with argc two smaller.
    // The rest of main, and Qt, then see an ordinary command line.
    if (argc >= 3 && std::string(argv[1]) == "--central") {
        centralConninfo = argv[2];
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
        if (centralConninfo.empty())
            return usage();
    }
    // At least a command and a SITE are needed; parse() reads argv[1] on that assumption.
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    const Args a = parse(argc, argv);
    if (a.bad || a.positional.empty())
        return usage();
    const std::string site = a.positional[0];

    // Qt is started on the offscreen platform unless the environment chooses one, so the tool
    // draws documents with no display. The QGuiApplication must exist before the document engine
    // renders anything.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // The error_code form of is_directory returns false for a missing or unreadable folder instead
    // of throwing.
    std::error_code ec;
    if (!std::filesystem::is_directory(site, ec))
        return fail("there is no folder " + site);
    store::TDataModules dm(site);
    // The site is opened read-only, which is why word() never adds to the dictionary.
    const SiteStartupResult opened = OpenSiteReadOnly(site, dm);
    if (!opened.ok())
        return fail("cannot open the site " + site + ": " + opened.message);
    store::Database& db = dm.db();

    // The settings shared by every command: this console's serial and form type, the software
    // version, and what ReadRecordConfiguration adds from the database. A failure there exits with
    // 1 before any command runs.
    records::RecordSettings s;
    s.site = site;
    s.serial = opened.settings.sn;
    s.formType = opened.settings.formType;
    s.softwareVersion = ui::TF_AboutForm::VersionText().toStdString();
    try {
        records::ReadRecordConfiguration(db, s);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    s.minutesWord = word(db, opened.settings.currentLanguage, "Minutes");
    ui::QtDocumentEngine engine(site);

    try {
        // This branch always returns, so the local record and records code below never sees a
        // --central command.
        if (!centralConninfo.empty() && (command == "record" || command == "records")) {
            // A chamber's run, or a patient's runs in every chamber, each with its chamber.
            std::vector<std::pair<std::string, int>> runs;
            std::unique_ptr<central::PgConnection> central;
            try {
                central = std::make_unique<central::PgConnection>(centralConninfo, std::string());
                if (command == "record") {
                    // The central record takes SITE CHAMBER RUN as positionals and refuses
                    // --patient.
                    if (a.positional.size() != 3 || a.has("--patient"))
                        return usage();
                    char* end = nullptr;
                    const long run = std::strtol(a.positional[2].c_str(), &end, 10);
                    // The whole text must be a number from 0 to 2147483647. "12x" fails on the
                    // trailing x, and "-3" and "2147483648" fail on the range check.
                    if (a.positional[2].empty() || *end || run < 0 || run > 2147483647L)
                        return fail("not a run number: " + a.positional[2], 2);
                    runs.emplace_back(a.positional[1], static_cast<int>(run));
                } else {
                    const auto patients = a.options.equal_range("--patient");
                    // Central records take only SITE and at least one --patient (a hospital
                    // identifier). Date options are refused. Runs are gathered in option order,
                    // each paired with its chamber.
                    if (a.positional.size() != 1 || patients.first == patients.second ||
                        a.has("--from") || a.has("--to") || a.has("--on"))
                        return usage();
                    for (auto it = patients.first; it != patients.second; ++it)
                        for (auto& r : central::CentralRunsOfHospitalId(*central, it->second))
                            runs.push_back(r);
                }
                std::vector<records::TreatmentRecord> list;
                std::vector<std::string> chambers;
                // A run that does not load is skipped. list and chambers are filled together so
                // that index i of one matches index i of the other.
                for (const auto& [chamber, run] : runs)
                    if (auto r = central::LoadCentralTreatmentRecord(*central, s, chamber, run)) {
                        list.push_back(std::move(*r));
                        chambers.push_back(chamber);
                    }
                if (list.empty())
                    return fail("No records found to print!");
                // Each record under its own chamber's serial.
                return finish(output(engine, a,
                                     command == "record" ? "Run Number " + a.positional[2]
                                                         : std::string("Treatment Records"),
                                     false,
                                     [&](records::Canvas& c) {
                                         // page starts at 1 and grows by one for each record after
                                         // the first. Each record is drawn with a copy of the
                                         // settings whose serial is its own chamber. Where the
                                         // record carries a first patient or attendant, those
                                         // names replace the ones in its summary.
                                         int page = 1;
                                         for (size_t i = 0; i < list.size(); ++i) {
                                             if (i > 0) {
                                                 c.newPage();
                                                 ++page;
                                             }
                                             records::RecordSettings own = s;
                                             own.serial = chambers[i];
                                             records::TreatmentRecord named = list[i];
                                             if (!named.summary.firstPatient.empty())
                                                 named.summary.patient = named.summary.firstPatient;
                                             if (!named.summary.firstAttendant.empty())
                                                 named.summary.attendant =
                                                     named.summary.firstAttendant;
                                             records::DrawRegularRecord(c, named, own, page);
                                         }
                                     }),
                              a);
            } catch (const std::invalid_argument& e) {
                // A malformed connection string is reported as an argument error (exit 2).
                // Database errors exit with 1. Any other exception reaches the outer catch.
                return fail(e.what(), 2);
            } catch (const central::PgError& e) {
                return fail(e.what());
            }
        }
        // After the branch above, activity is the only command left that may use --central.
        if (!centralConninfo.empty() && command != "activity")
            return fail("--central serves the activity report and the records only", 2);
        if (command == "record") {
            // The local record takes SITE RUN, and its run number is checked the same way as the
            // central one.
            if (a.positional.size() != 2)
                return usage();
            char* end = nullptr;
            const long run = std::strtol(a.positional[1].c_str(), &end, 10);
            if (a.positional[1].empty() || *end || run < 0 || run > 2147483647L)
                return fail("not a run number: " + a.positional[1], 2);
            // The form follows the site's configured form type unless --form names one of the
            // three forms.
            records::RecordForm form = records::FormFor(s.formType);
            if (a.has("--form")) {
                const std::string f = a.get("--form");
                if (f == "regular")
                    form = records::RecordForm::Regular;
                else if (f == "dunmarra")
                    form = records::RecordForm::Dunmarra;
                else if (f == "carrowlin")
                    form = records::RecordForm::Carrowlin;
                else
                    return fail("unknown form " + f, 2);
            }
            // An empty result means the run is not in this site's database; this exits with 1.
            const auto record = records::LoadTreatmentRecord(db, s, static_cast<int>(run));
            if (!record)
                return fail("there is no run " + a.positional[1]);
            return finish(
                output(engine, a, "Run Number " + a.positional[1], false,
                       [&](records::Canvas& c) { records::DrawRecord(c, form, *record, s); }),
                a);
        }
        if (command == "records") {
            if (a.positional.size() != 1)
                return usage();
            records::RunFilter f;
            // When --patient is given, the runs are limited to those patients, and each identifier
            // must resolve to a patient number first.
            f.byPatient = a.has("--patient");
            const auto patients = a.options.equal_range("--patient");
            for (auto it = patients.first; it != patients.second; ++it) {
                // An identifier names a patient only when exactly one has it: records of
                // another person with the same identifier are not printed in his stead.
                auto st = db.prepare("SELECT TraineeNumber FROM Trainees WHERE Identifier = ?");
                st.bind(1, it->second);
                std::vector<int> found;
                while (st.step())
                    found.push_back(static_cast<int>(st.getInt(0)));
                // Both the unknown identifier and the ambiguous one stop the whole printout before
                // any run is selected.
                if (found.empty())
                    return fail("there is no patient " + it->second);
                if (found.size() > 1)
                    return fail(std::to_string(found.size()) + " patients have the identifier " +
                                it->second + "; nothing was printed");
                f.trainees.push_back(found.front());
            }
            std::string bad;
            // --on D is the one-day range D through D and cannot be combined with --from or --to.
            // --from and --to are always parsed together. With no date option at all, the
            // selection is not limited by date.
            if (a.has("--on")) {
                if (a.has("--from") || a.has("--to"))
                    return usage();
                const auto d = dateOption(a, "--on", bad);
                if (!d)
                    return fail(bad, 2);
                f.from = f.through = *d;
            } else if (a.has("--from") || a.has("--to")) {
                const auto from = dateOption(a, "--from", bad);
                const auto to = dateOption(a, "--to", bad);
                if (!from || !to)
                    return fail(bad, 2);
                f.from = *from;
                f.through = *to;
            } else {
                f.byDate = false;
            }
            // SelectRuns may refuse the filter. The second element of the refusal's message pair
            // is printed, and the exit code is 2.
            const records::RunSelection sel = records::SelectRuns(db, f);
            if (sel.refusal != records::FilterRefusal::None)
                return fail(records::RefusalMessage(sel.refusal).second, 2);
            if (sel.runs.empty())
                return fail("No records found to print!");
            std::vector<records::TreatmentRecord> list;
            // Runs that fail to load are left out without a message.
            for (int run : sel.runs)
                if (auto r = records::LoadTreatmentRecord(db, s, run))
                    list.push_back(std::move(*r));
            return finish(
                output(engine, a, "Treatment Records", false,
                       [&](records::Canvas& c) { records::DrawMultipleRecords(c, list, s); }),
                a);
        }
        if (command == "activity") {
            // The activity report needs SITE and both --from and --to, and it is printed
            // landscape.
            if (a.positional.size() != 1 || !a.has("--from") || !a.has("--to"))
                return usage();
            std::string bad;
            const auto from = dateOption(a, "--from", bad);
            const auto to = dateOption(a, "--to", bad);
            if (!from || !to)
                return fail(bad, 2);
            std::vector<records::ActivityRow> rows;
            // With --central, the rows come from the central database for every chamber. Otherwise
            // they come from this site, filtered by its serial. Either way the pressure scale
            // comes from the local site.
            if (!centralConninfo.empty()) {
                try {
                    central::PgConnection central(centralConninfo, std::string());
                    rows = central::CentralActivityRows(central, *from, *to, s.pressureScale);
                } catch (const std::invalid_argument& e) {
                    return fail(e.what(), 2);
                } catch (const central::PgError& e) {
                    return fail(e.what());
                }
            } else {
                rows = records::ActivityRows(db, *from, *to, s.pressureScale, s.serial);
            }
            // The header takes its printer and three header lines from the site's settings and
            // shows the requested range.
            records::ActivityHeader h{opened.settings.printer,
                                      opened.settings.header1,
                                      opened.settings.header2,
                                      opened.settings.header3,
                                      *from,
                                      *to,
                                      s.pressureScale};
            return finish(
                output(engine, a, "Activity Report", true,
                       [&](records::Canvas& c) { records::DrawActivityReport(c, h, rows); }),
                a);
        }
        if (command == "audit") {
            if (a.positional.size() != 1 || !a.has("--from") || !a.has("--to"))
                return usage();
            std::string bad;
            const auto from = dateOption(a, "--from", bad);
            const auto to = dateOption(a, "--to", bad);
            if (!from || !to)
                return fail(bad, 2);
            // The two empty strings leave the trail's other filters unset; only the ISO date range
            // limits the rows.
            const auto rows = store::ReadAuditRows(db, {from->iso(), to->iso(), "", ""});
            // The verification runs over the whole trail with the site's audit key and marker
            // file. Its result becomes the single check line of the header, in the text output as
            // well as on paper.
            const auto key = store::AuditKeyFromHex(opened.secrets.auditKey);
            const records::AuditReportHeader h{
                opened.settings.sn, from->iso(), to->iso(),
                records::AuditCheckLine(store::VerifyAuditTrail(db, key.value_or(std::string()),
                                                                AuditMarkerPath(site)))};
            // Without an output option, the trail goes to standard output: a title line, the check
            // line, then one tab-separated line per row.
            if (!a.has("--pdf") && !a.has("--printer")) {
                std::cout << "Audit trail of " << h.station << ", " << h.from << " through "
                          << h.through << "\n"
                          << h.check << "\n";
                for (const auto& r : rows)
                    std::cout << r.seq << '\t' << r.localTime << '\t' << r.userName << '\t'
                              << r.userId << '\t' << r.station << '\t' << r.kind << '\t' << r.what
                              << '\t' << r.from << '\t' << r.to << '\n';
                return 0;
            }
            return finish(output(engine, a, "Audit Trail", true,
                                 [&](records::Canvas& c) { records::DrawAuditReport(c, h, rows); }),
                          a);
        }
        if (command == "alarms") {
            if (a.positional.size() != 1 || !a.has("--from") || !a.has("--to"))
                return usage();
            std::string bad;
            const auto from = dateOption(a, "--from", bad);
            const auto to = dateOption(a, "--to", bad);
            if (!from || !to)
                return fail(bad, 2);
            // The alarm history from the database is joined with the console's journal file under
            // the same filter, so a run that is still going on is included.
            const store::AlarmFilter filter{from->iso(), to->iso(), 0, std::nullopt};
            auto rows = store::ReadAlarmHistory(db, filter);
            // What the console has recorded since it last took its journal in (a run going on).
            store::AlarmJournal journal(
                realFileSystem(),
                (std::filesystem::path(site) / store::kAlarmJournalFileName).string(), false);
            store::MergeAlarmJournal(rows, journal.read(), filter);
            const records::AlarmReportHeader h{opened.settings.sn, from->iso(), to->iso()};
            // In text form, the title line gives the count of merged rows, a header line names the
            // nine columns, and each row's cells follow, separated by tabs.
            if (!a.has("--pdf") && !a.has("--printer")) {
                std::cout << "Alarm history of " << h.station << ", " << h.from << " through "
                          << h.through << ": " << rows.size() << " alarms\n"
                          << "Onset\tPriority\tAlarm\tValues\tAcknowledged\tBy\tCleared\tRun\t"
                             "Patient\n";
                for (const auto& r : rows) {
                    const auto cells = records::AlarmRowCells(r);
                    for (size_t i = 0; i < cells.size(); ++i)
                        std::cout << (i ? "\t" : "") << cells[i];
                    std::cout << '\n';
                }
                return 0;
            }
            return finish(output(engine, a, "Alarm History", true,
                                 [&](records::Canvas& c) { records::DrawAlarmReport(c, h, rows); }),
                          a);
        }
        if (command == "profile") {
            // The profile printout takes SITE NAME. The name is also the document's title, and a
            // profile that is not found exits with 1.
            if (a.positional.size() != 2)
                return usage();
            const auto printout =
                records::LoadProfilePrintout(db, a.positional[1], s.pressureScale);
            if (!printout)
                return fail("there is no profile " + a.positional[1]);
            return finish(
                output(engine, a, a.positional[1], false,
                       [&](records::Canvas& c) { records::DrawProfilePrintout(c, *printout); }),
                a);
        }
    } catch (const std::exception& e) {
        // Any exception not caught inside a command, such as a database error, exits with 1 and
        // its message.
        return fail(e.what());
    }
    // Reached only for a command that matches none of the above.
    return usage();
}
