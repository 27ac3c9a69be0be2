/*
 * Builds, for one site language, a map from English page texts to their shipped translations, and
 * answers single lookups and a JSON object for the page's scripts. The constructor fills the map
 * once from the dictionary rows: column 0 is the English and the language's index picks the
 * translation column. translate falls back to the English, and json lists only the page's own
 * texts whose translation differs.
 */
#include "view/PageTexts.h"

#include "i18n/Dictionary.h"
#include "view/ViewModel.h"

#include <set>

namespace quorvel::view {

namespace {

// What view.html, login.html, chambers.html and their scripts show.
const char* const kPageTexts[] = {
    "Quorvel chamber view",
    "Username",
    "Password",
    "Log in",
    "Log Out",
    "Chambers",
    "Invalid username or password. Please try again!",
    "This user may not use the chamber view.",
    "Too many failed log-ins. Please wait a moment and try again.",
    "You are logged out.",
    "Your session has ended. Please log in again.",
    "Connecting",
    "No connection to the chamber's control. The values below are the last received.",
    "Chamber pressure",
    "Setpoint",
    "Segment",
    "Elapsed",
    "Segment time",
    "Temperature",
    "Oxygen",
    "Run",
    "Hold",
    "Abort",
    "Complete",
    "Door open",
    "End Rx",
    "Patient request",
    "DC OK",
    "Alarm sound",
    "Alarms and notices",
    "None waiting.",
    "Plan",
    "Pressure on oxygen",
    "Pressure on air",
    "Time in hours:minutes from the start",
    "No treatment open",
    "Patient:",
    "Running",
    "Treatment open",
    "Idle",
    "Aborted",
    "Unknown",
    "This chamber",
    "Each chamber's view asks for its own log-in.",
    nullptr};

} // namespace

// Returns the nullptr-ended array, so callers walk it until the nullptr rather than by a count.
const char* const* PageTexts::pageTexts() {
    return kPageTexts;
}

PageTexts::PageTexts(int language) {
    // Index 0 is English itself and an out-of-range index has no column, so both leave the map
    // empty and every text stays English.
    if (language <= 0 || language >= i18n::kLanguageColumnCount)
        return;
    for (const std::vector<std::string>& row : i18n::ShippedTranslations()) {
        const auto column = static_cast<std::size_t>(language);
        // Rows too short for the column, or with an empty English or an empty translation, are
        // skipped; emplace keeps the first row when an English text repeats.
        if (row.size() > column && !row[0].empty() && !row[column].empty())
            texts_.emplace(row[0], row[column]);
    }
}

std::string PageTexts::translate(const std::string& english) const {
    const auto it = texts_.find(english);
    return it == texts_.end() ? english : it->second;
}

std::string PageTexts::json() const {
    std::string out = "{";
    bool first = true;
    for (const char* const* t = kPageTexts; *t; ++t) {
        const std::string translated = translate(*t);
        // A text whose translation equals its English is left out, so on an English site the
        // result is just {}.
        if (translated == *t)
            continue;
        out += (first ? "" : ",") + JsonString(*t) + ':' + JsonString(translated);
        first = false;
    }
    return out + '}';
}

} // namespace quorvel::view
