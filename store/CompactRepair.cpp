#include "store/CompactRepair.h"

namespace quorvel::store {

CompactOutcome CompactAndRepair(TDataModules& dm, const std::string& key, const TimeStamp& now,
                                const std::function<bool()>& reopen) {
    CompactOutcome out;
    const std::string path = dm.ownDatabasePath();
    dm.CloseDatabase();
    out.copyAside = CopyUnreadableDatabase(dm.programFolder(), now);
    if (out.copyAside.empty()) {
        // Without the copy there is no way back from a failed rebuild: do not start one.
        out.detail = "The database could not be copied aside";
    } else {
        try {
            Database db;
            db.open(path, key);
            std::string lines;
            int count = 0;
            bool clean = false;
            Statement st = db.prepare("PRAGMA integrity_check");
            while (st.step()) {
                const std::string line = st.getText(0);
                // A passing check answers one row, "ok". Any other first line means problems,
                // listed one per row. Only the first kIntegrityLinesShown lines are kept, joined
                // by newlines, while count goes on counting every row.
                if (count == 0 && line == "ok")
                    clean = true;
                if (count < kIntegrityLinesShown)
                    lines += (count ? "\n" : "") + line;
                ++count;
            }
            st = db.prepare("SELECT 1"); // releases the check's statement before VACUUM
            if (!clean) {
                out.detail = lines.empty() ? "The integrity check gave no answer" : lines;
            } else {
                db.exec("VACUUM");
                out.ok = true;
            }
            db.close();
        } catch (const SqlError& e) {
            out.ok = false;
            out.detail = e.what();
        }
    }
    try {
        // An empty callback counts as not reopened. A throw from it keeps an earlier detail and
        // only fills detail when it is still empty.
        out.reopened = reopen && reopen();
    } catch (const std::exception& e) {
        out.reopened = false;
        if (out.detail.empty())
            out.detail = e.what();
    }
    if (!out.reopened)
        out.ok = false;
    return out;
}

} // namespace quorvel::store
