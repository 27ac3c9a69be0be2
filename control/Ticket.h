// The running ticket of a treatment: its head at Run, one line per event, alarm and note, and the
// summary when the operator leaves the completed run. Every line is padded to the printer's width
// so that each queued line fills exactly one printed line.
#pragma once

#include "control/TicketQueue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::control {

class RunPointList;

struct TicketSettings {
    int charsPerLine = 24; // raised to 24 when smaller
    std::string header1, header2, header3;
    std::string serialNumber;
    std::string version;
    std::string unitLabel = "psi";
};

// Who is named on the ticket.
struct TicketPeople {
    // "  KMR Super User", "  Name Surname", or nothing when the user has no record.
    std::optional<std::string> operatorLine;
    std::optional<std::string> patient;   // first patient's identifier
    std::optional<std::string> attendant; // first attendant's identifier
};

struct TicketHead {
    std::string date;      // the run's start date
    std::string startTime; // the start time of day, taken just before the run's rows are written
    int runNumber = 0;
    std::string profileName;
    TicketPeople people;
};

// One three-line record of a run file.
struct RunRecord {
    std::string time;
    std::string text;
    std::string value;
};

class Ticket {
public:
    Ticket(TicketQueue& queue, TicketSettings settings);

    const TicketSettings& settings() const { return settings_; }
    void setSettings(TicketSettings settings);

    // Pads to the printer's width ("%-Ns"); a longer line is kept whole.
    void QueuePrinterLine(const std::string& text);
    // "T CODE           PRESSURE ": the line every event, alarm and note prints.
    void queueRecordLine(const std::string& time, const std::string& code,
                         const std::string& value);

    // The head, up to the "=====" rule; with `noteLine` the start note's line follows.
    void PrintStart(const TicketHead& head, const RunPointList& points,
                    const std::optional<std::string>& noteLine);
    // The summary with the run's alarms.
    void PrintSummary(const TicketHead& head, std::int64_t elapsedSeconds,
                      const std::vector<RunRecord>& alarms);

    // The printer line of a record: time, " ", code in 15 and value in 9 characters.
    static std::string recordLine(const std::string& time, const std::string& code,
                                  const std::string& value);

private:
    void queuePeople(const TicketPeople& people);

    TicketQueue& queue_;
    TicketSettings settings_;
};

} // namespace quorvel::control
