/*
 * Takes up a run interrupted by a power loss and hands it back to the session. It first lets the
 * restore step rebuild the run from its saved information, and stops there when nothing was
 * restored. Otherwise it builds the ticket head, passes the run to the SessionFlow as its own and
 * logs the run's user in while the database is still open. It then records the restore in the
 * audit trail, closes the database for an ordinary user and puts the outputs in manual state. Only
 * after all that does the engine continue the run.
 */
#include "app/RunRecovery.h"

#include "common/SitePaths.h"
#include "people/RunSetup.h"
#include "store/AuditTrail.h"

#include <cstdio>

namespace quorvel::app {

RecoveryResult RestoreInterruptedRun(RecoveryParts& p) {
    RecoveryResult result;
    IniFile configuration(SitePaths(p.folder).configurationFile(), p.fs);
    store::Database& db = p.store.db();
    control::RestoreContext ctx{configuration, db,   p.fs,     p.folder,  p.clock,   p.systemType,
                                p.engine,      p.io, p.screen, p.dialogs, p.messages};
    result.outcome = control::RestoreRun(ctx);
    if (!result.outcome.restored())
        return result;
    const control::RestoreOutcome& o = result.outcome;

    // The ticket head is rebuilt from the run's saved execution time, in the same zero-padded date
    // and time form that actionRun writes, so that the Main Menu summary matches a run started
    // normally.
    control::TicketHead head;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", o.executionTime.year, o.executionTime.month,
                  o.executionTime.day);
    head.date = text;
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", o.executionTime.hour, o.executionTime.minute,
                  o.executionTime.second);
    head.startTime = text;
    head.runNumber = o.runNumber;
    head.profileName = o.profileName;
    const people::RunPeopleNames names = people::LookupRunPeople(db, o.runNumber, o.userId);
    head.people.operatorLine = names.operatorLine;
    head.people.patient = names.patient;
    head.people.attendant = names.attendant;
    // The session's user becomes the run's creator before the run is adopted.
    p.flow.setCurrentUser(o.userId);
    p.flow.AdoptRestoredRun(o.runNumber, o.profileName, head);
    result.flags.RestoredRunPending = true;
    // Called before the database is closed below, since the log-in needs it open.
    if (p.login)
        p.login(o.userId);
    // Before the connection closes for the run; the run goes on whatever the trail says.
    store::AuditOrReport(db, {"Run restored",
                              "Run " + std::to_string(o.runNumber) + " restored after a power loss",
                              "", o.profileName});

    // An id of -1 keeps the database open, the same rule actionRun follows after Run.
    if (o.userId != -1) {
        p.screen.setSessionActionsEnabled(false);
        p.store.close();
    }
    // Manual control: the operator has the valves until the run is taken back.
    p.io.setWatchdogPulse(false);
    p.io.setSignalState(control::Signal::DO_Electric, false);
    p.io.refresh();
    p.engine.ContinueRestoredRun();
    return result;
}

} // namespace quorvel::app
