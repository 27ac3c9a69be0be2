/*
 * Builds the printed run ticket line by line and hands each line to the TicketQueue, padded to the
 * configured width. PrintStart queues the header, the people and a table with one row per profile
 * segment. PrintSummary queues the closing block with the total cycle time and the alarm records.
 * Both go through QueuePrinterLine, so each line is padded to charsPerLine.
 */
#include "control/Ticket.h"

#include "control/RunPointList.h"
#include "control/RunText.h"

#include <cmath>
#include <cstdio>

namespace quorvel::control {

namespace {

// Formats one number with a printf format into a 64-byte buffer; snprintf cuts off longer output
// rather than overrunning.
std::string format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

} // namespace

Ticket::Ticket(TicketQueue& queue, TicketSettings settings) : queue_(queue) {
    setSettings(std::move(settings));
}

void Ticket::setSettings(TicketSettings settings) {
    // Configured widths below 24 are raised to 24, so no setting can make the ticket narrower than
    // that.
    if (settings.charsPerLine < 24)
        settings.charsPerLine = 24;
    settings_ = std::move(settings);
}

void Ticket::QueuePrinterLine(const std::string& text) {
    queue_.queueLine(PadRight(text, settings_.charsPerLine));
}

std::string Ticket::recordLine(const std::string& time, const std::string& code,
                               const std::string& value) {
    // A time, a space, the code padded to 15 and the value padded to 9. With an 8-character time
    // the record is 33 characters before QueuePrinterLine pads it further.
    return time + " " + PadRight(code, 15) + PadRight(value, 9);
}

void Ticket::queueRecordLine(const std::string& time, const std::string& code,
                             const std::string& value) {
    QueuePrinterLine(recordLine(time, code, value));
}

void Ticket::queuePeople(const TicketPeople& people) {
    QueuePrinterLine("Patient:");
    // The patient heading is always printed, with "NONE" when there is no patient, while the
    // attendant block is left out entirely when absent.
    QueuePrinterLine(people.patient ? "  " + *people.patient : "  NONE");
    if (people.attendant) {
        QueuePrinterLine("Attendant:");
        QueuePrinterLine("  " + *people.attendant);
    }
}

void Ticket::PrintStart(const TicketHead& head, const RunPointList& points,
                        const std::optional<std::string>& noteLine) {
    const auto q = [this](const std::string& s) { QueuePrinterLine(s); };
    q("");
    q("********************    ");
    q(settings_.header1);
    q(settings_.header2);
    q(settings_.header3);
    q("********************    ");
    q("");
    q("     Ambrelic");
    q(" Torvanic Corporation");
    q("Hyperbaric Control");
    q("QUORVEL " + settings_.version);
    q("Chamber S/N:");
    q("  " + settings_.serialNumber);
    q("");
    q(head.date);
    q(head.startTime);
    q("");
    q("Record ID: " + std::to_string(head.runNumber));
    q("");
    q("Operator:");
    if (head.people.operatorLine)
        q(*head.people.operatorLine);
    q("");
    queuePeople(head.people);
    q("");
    q("Profile:");
    q(" " + head.profileName);
    q("");
    q("Seg End Pr  Time  Flow ");
    q(" #   (" + settings_.unitLabel + ")  (min) (lpm)");
    q("-----------------------");
    // Row k takes its duration from point k but its end pressure and flow from point k+1, so at()
    // must reach PointCount()+1 points. For example, a duration of 90 s prints as "1.5".
    for (int k = 1; k <= points.PointCount(); ++k) {
        const RunPoint& end = points.at(k + 1);
        const std::string minutes = format("%.1f", points.at(k).Duration / 60.0);
        q(PadRight(std::to_string(k), 3) + "  " + format("%1.2f", end.Pressure) + "  " + " " +
          PadRight(minutes, 4) + " " + " " + FloatText(end.FlowRate));
    }
    q("");
    q("========================");
    q("");
    if (noteLine)
        q(*noteLine);
}

void Ticket::PrintSummary(const TicketHead& head, std::int64_t elapsedSeconds,
                          const std::vector<RunRecord>& alarms) {
    const auto q = [this](const std::string& s) { QueuePrinterLine(s); };
    q("");
    q("");
    q("");
    q("********************");
    q("*     SUMMARY      *");
    q("********************");
    q("");
    q("Operator:");
    if (head.people.operatorLine)
        q(*head.people.operatorLine);
    q("");
    q("Profile:");
    q(" " + head.profileName);
    queuePeople(head.people);
    q("");
    q("Start Time: " + head.startTime);
    // The 30 seconds are added before dividing by 60 and rounding to the nearest minute. For
    // example, 1000 s gives 1030/60 = 17.17, which prints as 17.
    const double minutes = std::nearbyint(static_cast<double>(elapsedSeconds + 30) / 60.0);
    q("TOT CYC: " + std::to_string(static_cast<long long>(minutes)) + " Min");
    if (alarms.empty()) {
        q("ALARMS :  NONE");
    } else {
        q("ALARMS : ");
        q("  TIME   EVENT PRES");
        q("-------- ----- ----");
        for (const RunRecord& r : alarms)
            q(recordLine(r.time, r.text, r.value));
    }
    q("========================");
    for (int i = 0; i < 10; ++i)
        q("");
}

} // namespace quorvel::control
