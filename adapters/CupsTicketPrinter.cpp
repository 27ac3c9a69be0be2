/*
 * Sends tickets as raw bytes to one CUPS queue, opening a new connection to the configured spooler
 * for every call and closing it through the unique_ptr deleter. printRaw runs send and then
 * noteResult, which logs only when the outcome differs from the one kept in lastResult_. send
 * checks the queue name, confirms the destination exists, creates a job, streams the bytes and
 * finishes the document. cancelPendingJobs lists the queue's active jobs and cancels each one.
 */
#include "adapters/CupsTicketPrinter.h"

#include "common/DiagnosticLog.h"

#include <cups/cups.h>

#include <memory>

namespace quorvel::control {

namespace {

struct HttpClose {
    void operator()(http_t* h) const { httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

// The timeout bounds the connect itself in milliseconds, then every later read and write in
// seconds, so 5000 becomes 5.0.
Http connect(int timeoutMs) {
    Http h(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs,
                        nullptr));
    if (h)
        httpSetTimeout(h.get(), timeoutMs / 1000.0, nullptr, nullptr);
    return h;
}

} // namespace

CupsTicketPrinter::CupsTicketPrinter(std::string queue, int timeoutMs)
    : queue_(std::move(queue)), timeoutMs_(timeoutMs > 0 ? timeoutMs : 5000) {}

bool CupsTicketPrinter::validQueueName(const std::string& name) {
    if (name.empty() || name.size() > 127)
        return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == 127 || c == '/' || c == '#' || c == '\\' || c == '\'' || c == '"')
            return false;
    return true;
}

PrintResult CupsTicketPrinter::printRaw(const std::string& data) {
    const PrintResult result = send(data);
    noteResult(result);
    return result;
}

void CupsTicketPrinter::noteResult(PrintResult result) {
    // The sender retries every second: only a change is worth a line.
    if (result == lastResult_)
        return;
    // lastResult_ starts as Printed, so a first successful print logs nothing and a first failure
    // logs a warning.
    lastResult_ = result;
    const std::string queue = "ticket printer \"" + queue_ + "\": ";
    switch (result) {
    case PrintResult::Printed:
        LogDiagnostic(LogLevel::Info, queue + "printing again");
        break;
    case PrintResult::Missing:
        LogDiagnostic(LogLevel::Warning, queue + "not found (" + cupsLastErrorString() + ")");
        break;
    case PrintResult::Failed:
        LogDiagnostic(LogLevel::Warning, queue + "job failed (" + cupsLastErrorString() + ")");
        break;
    }
}

PrintResult CupsTicketPrinter::send(const std::string& data) {
    if (!validQueueName(queue_))
        return PrintResult::Missing;
    Http http = connect(timeoutMs_);
    if (!http)
        return PrintResult::Missing;
    const char* name = queue_.c_str();
    cups_dest_t* dest = cupsGetNamedDest(http.get(), name, nullptr);
    if (!dest)
        return PrintResult::Missing;
    cupsFreeDests(1, dest);
    const int job = cupsCreateJob(http.get(), name, "MyDocument", 0, nullptr);
    // A not-found or unavailable status counts as no printer; any other refusal counts as a failed
    // job.
    if (job <= 0) {
        const ipp_status_t e = cupsLastError();
        return e == IPP_STATUS_ERROR_NOT_FOUND || e == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE
                   ? PrintResult::Missing
                   : PrintResult::Failed;
    }
    bool ok = cupsStartDocument(http.get(), name, job, "MyDocument", CUPS_FORMAT_RAW, 1) ==
              HTTP_STATUS_CONTINUE;
    ok = ok && cupsWriteRequestData(http.get(), data.data(), data.size()) == HTTP_STATUS_CONTINUE;
    // The finish call comes before the && so the document is closed even when starting or writing
    // it failed.
    ok = cupsFinishDocument(http.get(), name) == IPP_STATUS_OK && ok;
    if (!ok) {
        // A half-sent job would print part of a ticket later; it goes (never job 0: that would
        // mean "the current job" to CUPS).
        cupsCancelJob2(http.get(), name, job, 0);
        return PrintResult::Failed;
    }
    return PrintResult::Printed;
}

int CupsTicketPrinter::cancelPendingJobs() {
    if (!validQueueName(queue_))
        return -1;
    Http http = connect(timeoutMs_);
    if (!http)
        return -1;
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(http.get(), &jobs, queue_.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    // Returns -1 when the name is refused, the spooler cannot be reached or the job list cannot be
    // read; otherwise returns the number actually cancelled, which may be below n.
    if (n < 0)
        return -1;
    int cancelled = 0;
    for (int i = 0; i < n; ++i)
        if (jobs[i].id > 0 &&
            cupsCancelJob2(http.get(), queue_.c_str(), jobs[i].id, 0) == IPP_STATUS_OK)
            ++cancelled;
    cupsFreeJobs(n, jobs);
    return cancelled;
}

} // namespace quorvel::control
