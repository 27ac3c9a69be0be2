// Arbitrary bytes as a patient file from the wound-care system. The import must never crash and
// never store half a line: every committed line is one that parses, the lines before a failing
// one are stored whole, and nothing after it is.
#include "app/WoundCare.h"
#include "store/Schema.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <variant>

namespace {

using namespace quorvel;

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

struct Site {
    std::string folder;
    store::Database db;
    Site() {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string tmpl = std::string(base) + "/quorvel-fuzz-XXXXXX";
        check(::mkdtemp(tmpl.data()) != nullptr);
        folder = tmpl;
        db.open(folder + "/ostrel.mdb", "k", store::Database::Mode::CreateIfMissing);
        store::CreateSchema(db);
        (void)db.scalar("PRAGMA journal_mode = MEMORY");
        db.exec("PRAGMA synchronous = OFF");
    }
    ~Site() {
        db.close();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Site site;
    store::Database& db = site.db;
    db.exec("DELETE FROM Trainees");
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The lines as the import splits and decodes them, parsed on their own.
    const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const std::string decoded = app::DecodeImportText(bom ? text.substr(3) : text);
    int goodBeforeFailure = 0;
    bool failed = false;
    size_t pos = 0;
    while (pos < decoded.size() && !failed) {
        size_t end = decoded.find('\n', pos);
        if (end == std::string::npos)
            end = decoded.size();
        std::string line = decoded.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
            continue;
        const auto parsed = app::ParsePatientLine(line);
        if (std::holds_alternative<app::LineError>(parsed)) {
            failed = true;
            check(!std::get<app::LineError>(parsed).reason.empty());
        } else {
            ++goodBeforeFailure;
        }
    }

    const auto r = app::ImportPatientText(db, text, DateTime{2024, 1, 1});
    check(r.stored == goodBeforeFailure);
    check(r.ok() == !failed);
    // Each stored line is a whole patient: identifier and all nine values.
    check(db.scalar("SELECT COUNT(*) FROM Trainees")->asInt() <= r.stored);
    check(db.scalar("SELECT COUNT(*) FROM Trainees WHERE Identifier IS NULL OR LastName IS NULL "
                    "OR Trainee_ID IS NULL OR Visit_ID IS NULL OR TotalPresOrdered IS NULL OR "
                    "length(Identifier) > 20")
              ->asInt() == 0);
    return 0;
}
