// Arbitrary bytes as the run files a power loss leaves behind: runprofile.txt, rundata.txt, the
// three event files (Alarms.txt, Notes.txt, PTGV.txt), and the time and decimal texts inside them.
// The first byte chooses the reader; none may crash, and what they accept must hold together.
#include "common/Units.h"
#include "control/RunImport.h"
#include "control/RunRestore.h"
#include "control/RunText.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

using namespace quorvel::control;

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

void timeText(const std::string& text) {
    const auto seconds = SecondsFromTimeText(text);
    if (!seconds)
        return;
    check(*seconds >= 0);
    // What reads as a time is written back as one that reads the same.
    check(SecondsFromTimeText(TimeText(*seconds)) == seconds);
}

void decimal(const std::string& text) {
    const auto v = ParseDecimal(text);
    if (!v || !std::isfinite(*v))
        return;
    const auto again = ParseDecimal(FloatText(*v));
    check(again.has_value());
    check(*again == *v || std::fabs(*again - *v) <= 1e-14 * std::fabs(*v));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        if (const auto segments = ParseRunProfile(text)) {
            for (const auto& s : *segments)
                check(std::isfinite(s.end.Pressure));
        }
        break;
    case 1: {
        const std::size_t whole = WholeRecordsLength(text);
        check(whole <= text.size());
        check(WholeRecordsLength(text.substr(0, whole)) == whole);
        (void)RecordedSeconds(text);
        break;
    }
    case 2:
        for (const RunRecord& r : ParseRunRecords(text)) {
            timeText(r.time);
            for (const quorvel::PressureScale scale : quorvel::kPressureScales)
                (void)DepthInAta(scale, r.value);
        }
        break;
    case 3:
        timeText(text);
        break;
    default:
        decimal(text);
        break;
    }
    return 0;
}
