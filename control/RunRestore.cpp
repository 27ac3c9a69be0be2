#include "control/RunRestore.h"

#include "common/Units.h"
#include "control/RunControllers.h"
#include "control/RunFiles.h"
#include "control/RunImport.h"
#include "control/RunText.h"
#include "store/SqlDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel::control {

namespace {

constexpr double kManualPressurizedMargin = 0.7054032;
constexpr double kUnsetLimit = -9999999;
// No treatment this chamber gives lasts a week: a segment, a stop, the time recorded, the run's
// age at restore and the outage are each held to it, so nothing restored can wrap a 32-bit count.
constexpr std::int64_t kMaxRunSeconds = 7LL * 24 * 3600;

// Whole lines (ending in LF, CR dropped); the length of the text they cover goes to `covered`.
std::vector<std::string> wholeLines(const std::string& text, std::vector<size_t>* ends = nullptr) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            break;
        std::string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        if (ends)
            ends->push_back(nl + 1);
        start = nl + 1;
    }
    return lines;
}

std::optional<std::int64_t> wholeNumber(const std::string& s, std::int64_t lo, std::int64_t hi) {
    if (s.empty() || s.size() > 12)
        return std::nullopt;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size())
        return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    if (s[0] == '-')
        v = -v;
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

// A decimal number as the run files and the restore information write it: digits with an
// optional "." (or the "," of an older installation) and exponent. No hexadecimal, no "inf" or
// "nan", no blanks: anything strtod would take beyond that is damage.
std::optional<double> strictDecimal(const std::string& s) {
    if (s.empty() || s.size() > 64)
        return std::nullopt;
    size_t i = s[0] == '-' ? 1 : 0;
    const size_t digitsFrom = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    bool digits = i > digitsFrom;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        const size_t from = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        digits = digits || i > from;
    }
    if (!digits)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        const size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == from)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    return ParseDecimal(s);
}

std::optional<bool> flag(const std::string& s) {
    if (s == "1")
        return true;
    if (s == "0")
        return false;
    return std::nullopt;
}

std::string readOr(FileSystem& fs, const std::string& path) {
    return fs.readAll(path).value_or("");
}

} // namespace

size_t WholeRecordsLength(const std::string& text) {
    std::vector<size_t> ends;
    const auto lines = wholeLines(text, &ends);
    const size_t records = lines.size() / 3;
    return records == 0 ? 0 : ends[records * 3 - 1];
}

std::optional<std::int64_t> RecordedSeconds(const std::string& rundata) {
    const auto lines = wholeLines(rundata.substr(0, WholeRecordsLength(rundata)));
    std::int64_t total = 0;
    for (size_t i = 0; i + 2 < lines.size(); i += 3) {
        if (lines[i] != "0" && lines[i] != "1" && lines[i] != "2")
            return std::nullopt;
        const auto s = wholeNumber(lines[i + 1], 0, kMaxRunSeconds);
        if (!s)
            return std::nullopt;
        total += *s;
        if (total > kMaxRunSeconds)
            return std::nullopt;
    }
    return total;
}

std::optional<std::vector<RunProfileSegment>> ParseRunProfile(const std::string& text) {
    std::vector<size_t> ends;
    const auto lines = wholeLines(text, &ends);
    // Every byte must belong to whole lines and the lines to whole blocks: the file is written
    // in one piece, so anything else is damage, not a record in progress.
    if ((ends.empty() ? 0 : ends.back()) != text.size() || lines.size() % 7 != 0 || lines.empty() ||
        lines.size() / 7 > static_cast<size_t>(RunPointList::kMaxProfileSegments))
        return std::nullopt;
    std::vector<RunProfileSegment> out;
    for (size_t i = 0; i < lines.size(); i += 7) {
        RunProfileSegment seg;
        const auto curve = flag(lines[i]), oxygen = flag(lines[i + 1]),
                   profile = flag(lines[i + 2]);
        const auto duration = wholeNumber(lines[i + 3], 0, kMaxRunSeconds);
        const auto pressure = strictDecimal(lines[i + 4]);
        // The editor's and the flow dialog's largest flow.
        const auto flow = wholeNumber(lines[i + 5], 0, 410);
        const auto interval = wholeNumber(lines[i + 6], 0, 24 * 3600);
        if (!curve || !oxygen || !profile || !duration || !pressure || !flow || !interval)
            return std::nullopt;
        seg.duration = static_cast<std::int32_t>(*duration);
        seg.end.Curve = *curve;
        seg.end.Oxygen = *oxygen;
        seg.end.IsProfilePoint = *profile;
        seg.end.Pressure = *pressure;
        seg.end.FlowRate = static_cast<std::int16_t>(*flow);
        seg.end.PrintInterval = static_cast<std::int32_t>(*interval);
        out.push_back(seg);
    }
    return out;
}

namespace {

struct Failure {
    std::string reason;
};

void showFailure(RestoreContext& ctx) {
    do {
        ctx.dialogs.RestoreRunFailed(kRestoreFailedText1, kRestoreFailedText2,
                                     kRestoreFailedButton);
    } while (!ctx.dialogs.ConfirmDepressurised(kRestoreFailedQuestion));
}

// The run files of a run that cannot be taken up are copied aside before the next Open empties
// them: they may be the only record of a treatment (a run number that names a saved run, a
// damaged plan), and someone may want to read them.
void keepRunFiles(RestoreContext& ctx, int runNumber) {
    const DateTime now = ctx.clock.now();
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%d-%04d%02d%02d-%02d%02d%02d", runNumber, now.year,
                  now.month, now.day, now.hour, now.minute, now.second);
    const std::string target =
        joinPath(joinPath(joinPath(ctx.folder, "RunData"), "Unrestored"), stamp);
    bool ok = ctx.fs.createDirectories(target);
    std::vector<std::string> names;
    for (RunFile f : {RunFile::Notes, RunFile::Alarms, RunFile::Events, RunFile::RunData,
                      RunFile::RunProfile, RunFile::Monitor})
        names.emplace_back(RunFiles::fileName(f));
    names.emplace_back(kRestoreProfileFile);
    for (const std::string& name : names) {
        const auto text = ctx.fs.readAll(joinPath(ctx.folder, name));
        if (ok && text)
            ok = ctx.fs.replaceAtomically(joinPath(target, name), *text);
    }
    if (!ok)
        ctx.messages.ShowError("I/O Error", "Unable to write to " + target);
}

RestoreOutcome fail(RestoreContext& ctx, RestoreOutcome out, const std::string& reason) {
    out.status = RestoreOutcome::Status::Failed;
    out.reason = reason;
    showFailure(ctx);
    if (out.runNumber != 0)
        keepRunFiles(ctx, out.runNumber);
    try {
        ctx.configuration.WriteInteger(kRunInfoSection, "RunNo", 0);
    } catch (const IniWriteError& e) {
        ctx.messages.ShowError("I/O Error", e.what());
    }
    return out;
}

// Cuts a record file back to its whole records. A torn last record would otherwise shift every
// record appended after it by a line.
bool trimRecordFile(FileSystem& fs, const std::string& path, bool threeLineRecords) {
    auto text = fs.readAll(path);
    if (!text)
        return true;
    size_t keep = 0;
    if (threeLineRecords) {
        keep = WholeRecordsLength(*text);
    } else {
        const size_t nl = text->rfind('\n');
        keep = nl == std::string::npos ? 0 : nl + 1;
    }
    if (keep == text->size())
        return true;
    return fs.replaceAtomically(path, std::string_view(*text).substr(0, keep));
}

// A run whose records went into the database at "Main Menu" was completed and saved. Taking it
// up again would store nothing of the interrupted run (the import finds the run done) and would
// write the interrupted run's samples over the saved run's archive.
bool alreadySaved(RestoreContext& ctx, int runNumber, const DateTime& executionTime) {
    for (const char* sql : {"SELECT COUNT(*) FROM PTGV WHERE RunNumber = ?",
                            "SELECT COUNT(*) FROM Run_Alarms WHERE RunNumber = ?"}) {
        const auto n = ctx.db.scalar(sql, {runNumber});
        if (n && !n->isNull() && n->asInt() > 0)
            return true;
    }
    return ctx.fs.exists(joinPath(RunDataFolder(ctx.folder, executionTime),
                                  "rundata" + std::to_string(runNumber) + ".txt"));
}

// Within the display unit's scale, give or take a psi: a manual period puts a point at the
// transducer's reading, which near the surface may lie a little below the bottom of the scale.
bool onScale(double value, double bottom, double top, PressureScale scale) {
    const double psi =
        std::fabs(ConvertPressure(kPsi, scale, 1.0) - ConvertPressure(kPsi, scale, 0.0));
    const double eps = std::max(psi, 0.5 * std::pow(10.0, -pressureUnit(scale).decimals));
    return std::isfinite(value) && value >= std::min(bottom, top) - eps &&
           value <= std::max(bottom, top) + eps;
}

} // namespace

std::optional<bool> RecordedGas(const std::string& rundata, const std::string& events,
                                int timeScale, const DateTime& start,
                                std::int64_t recordedSeconds) {
    std::optional<bool> gas;
    for (const RunRecord& r : ParseRunRecords(rundata)) {
        if (r.time == "1" || r.time == "2")
            gas = r.time == "1";
    }
    // Samples come every five seconds; a gas change written after the last one is newer.
    const std::int64_t sampleAt =
        timeScale != 0 ? (start.secondOfDay() + recordedSeconds) % 86400 : recordedSeconds;
    for (const RunRecord& r : ParseRunRecords(events)) {
        if (r.text != "ONAB" && r.text != "OFFAB")
            continue;
        const auto t = SecondsFromTimeText(r.time);
        if (!t)
            continue;
        const bool after =
            timeScale != 0 ? ((*t - sampleAt) % 86400 + 86400) % 86400 < 43200 : *t >= sampleAt;
        if (after || !gas)
            gas = r.text == "OFFAB";
    }
    return gas;
}

namespace {

RestoreOutcome restoreRun(RestoreContext& ctx) {
    RestoreOutcome out;
    RunEngine& engine = ctx.engine;
    const StoredRunInfo stored = ReadRunInfo(ctx.configuration);
    const RunInfo& info = stored.info;
    // 1
    if (info.RunNo == 0)
        return out;
    if (ctx.systemType == ChamberModel::OrvikLite) {
        ctx.configuration.WriteInteger(kRunInfoSection, "RunNo", 0);
        return out;
    }
    out.runNumber = info.RunNo;

    // 2: the run's record, the last one with that number.
    auto st = ctx.db.prepare("SELECT ExecutionTime, Profile_Name, CreatorID FROM Runs "
                             "WHERE RunNumber = ? ORDER BY rowid DESC LIMIT 1");
    st.bind(1, info.RunNo);
    if (!st.step())
        return fail(ctx, out, "no Runs record for run " + std::to_string(info.RunNo));
    if (st.isNull(0) || !DateTime::fromSqlText(st.getText(0), out.executionTime))
        return fail(ctx, out, "run " + std::to_string(info.RunNo) + " has no start time");
    out.profileName = st.isNull(1) ? std::string() : st.getText(1);
    out.userId = st.isNull(2) ? -1 : static_cast<int>(st.getInt(2));
    st.reset();
    if (alreadySaved(ctx, info.RunNo, out.executionTime))
        return fail(ctx, out, "run " + std::to_string(info.RunNo) + " was completed and saved");

    // The run goes on in the units it was opened in: its plan, held pressure and records are
    // written in them, and a unit applied on the configuration screen during the run waits for
    // the run to end (the station hands the site's units to the session flow as waiting).
    std::optional<PressureScale> runUnit;
    if (info.pressureScale) {
        runUnit = PressureScaleFromStored(*info.pressureScale);
        if (!runUnit)
            return fail(ctx, out, "the restore information is damaged");
    }
    if (runUnit || info.timeScale) {
        EngineSettings run = engine.settings();
        if (runUnit) {
            run.PressureScale = *runUnit;
            run.ticket.unitLabel = pressureUnit(run.PressureScale).label;
        }
        if (info.timeScale)
            run.TimeScale = *info.timeScale;
        engine.setSettings(run);
    }

    // Everything read is checked before anything is changed, so that a refused restore leaves
    // every record as it was. Each value is held to what this console could have written.
    const PressureScale scale = engine.settings().PressureScale;
    const double bottom = engine.PressureScaleMin();
    const double top = engine.PressureScaleMax();
    if (info.RunNo < 0 || info.HoldTime < 0 || info.HoldTime > kMaxRunSeconds ||
        info.SegmentType < 0 || info.SegmentType > 2)
        return fail(ctx, out, "the restore information is damaged");
    // A stop writes 0 until the next upkeep writes the held profile value.
    const auto holdValue =
        strictDecimal(ctx.configuration.ReadString(kRunInfoSection, "ProfileHoldPressure", "0"));
    if (!holdValue || (*holdValue != 0 && !onScale(*holdValue, bottom, top, scale)))
        return fail(ctx, out, "the held pressure of the restore information is damaged");
    // The check value ties the section to the plan its segment number counts in; without it
    // nothing says which plan that is.
    if (!stored.profileStamp || stored.profileStamp->empty() || *stored.profileStamp == "0")
        return fail(ctx, out, "the restore information has no check value of its plan");
    const std::string profilePath = joinPath(ctx.folder, RunFiles::fileName(RunFile::RunProfile));
    std::string profileText = readOr(ctx.fs, profilePath);
    if (ProfileStamp(profileText) != *stored.profileStamp) {
        // The power failed between the profile and the section: the copy holds the plan the
        // section counts in.
        profileText = readOr(ctx.fs, joinPath(ctx.folder, kRestoreProfileFile));
        if (ProfileStamp(profileText) != *stored.profileStamp)
            return fail(ctx, out, "runprofile.txt does not belong to the restore information");
    }
    const auto segments = ParseRunProfile(profileText);
    if (!segments)
        return fail(ctx, out, "runprofile.txt is damaged");
    std::int64_t planSeconds = 0;
    for (const RunProfileSegment& seg : *segments) {
        planSeconds += seg.duration;
        if (!onScale(seg.end.Pressure, bottom, top, scale))
            return fail(ctx, out, "runprofile.txt holds a pressure off the scale");
    }
    if (planSeconds > kMaxRunSeconds)
        return fail(ctx, out, "runprofile.txt is longer than any treatment");
    if (planSeconds == 0)
        return fail(ctx, out, "runprofile.txt has no duration at all");
    const int count = static_cast<int>(segments->size());
    const int k = info.SegmentNo;
    if (k < 1 || k > count)
        return fail(ctx, out, "segment " + std::to_string(k) + " is not in runprofile.txt");
    const std::string rundataPath = joinPath(ctx.folder, RunFiles::fileName(RunFile::RunData));
    const std::string rundataText = readOr(ctx.fs, rundataPath);
    const auto recorded = RecordedSeconds(rundataText);
    if (!recorded)
        return fail(ctx, out, "rundata.txt is damaged");
    // 5 (checked here): a run older than any treatment is not one a patient is still in, and
    // its outage would not fit the plan.
    const std::int64_t elapsedMs =
        std::max<std::int64_t>(0, ctx.clock.nowMs() - out.executionTime.toLocalMs());
    if (elapsedMs / 1000 > kMaxRunSeconds)
        return fail(ctx, out,
                    "run " + std::to_string(info.RunNo) + " started more than a week ago");
    const std::optional<bool> recordedGas = RecordedGas(
        rundataText, readOr(ctx.fs, joinPath(ctx.folder, RunFiles::fileName(RunFile::Events))),
        engine.settings().TimeScale, out.executionTime, *recorded);

    // 4: log-in state from the run.
    if (out.userId != -1) {
        const auto rights =
            ctx.db.scalar("SELECT AccessRight FROM UserInfo WHERE ID = ?", {out.userId});
        out.accessRights = rights && !rights->isNull() ? static_cast<int>(rights->asInt()) : 0;
    }

    // 3: the record files, cut back to whole records, open for appending.
    for (RunFile f : {RunFile::Notes, RunFile::Alarms, RunFile::Events, RunFile::RunData})
        if (!trimRecordFile(ctx.fs, joinPath(ctx.folder, RunFiles::fileName(f)), true))
            ctx.messages.ShowError("I/O Error",
                                   std::string("Unable to write to ") + RunFiles::fileName(f));
    if (engine.settings().RemoteMonitorConfigured)
        trimRecordFile(ctx.fs, joinPath(ctx.folder, RunFiles::fileName(RunFile::Monitor)), false);
    if (!engine.OpenRunFiles(true))
        ctx.messages.ShowError("I/O Error", "Unable to write to the run files");

    // The run is put together here and handed to the engine in one piece.
    RunState rs;
    rs.RunNumber = info.RunNo;
    rs.StopTimeMs = std::max<std::int64_t>(0, info.HoldTime) * 1000;

    // 5: times.
    out.recordedSeconds = *recorded;
    const std::int64_t elapsed = elapsedMs / 1000;
    out.outageSeconds = std::max<std::int64_t>(0, elapsed - out.recordedSeconds);
    rs.ElapsedMs = elapsedMs;
    ctx.screen.setElapsedClock(TimeText(elapsed));

    // 6: the plan up to the interrupted segment, the outage, the rest.
    std::int64_t before = 0;
    for (int i = 0; i < k - 1; ++i)
        before += (*segments)[static_cast<size_t>(i)].duration;
    const RunProfileSegment& cur = (*segments)[static_cast<size_t>(k - 1)];
    const double start = k > 1 ? (*segments)[static_cast<size_t>(k - 2)].end.Pressure : bottom;
    const bool stopped = info.Hold;
    const std::int64_t stopSeconds = stopped ? std::max<std::int64_t>(0, info.HoldTime) : 0;
    std::int64_t t = out.recordedSeconds - before - stopSeconds;
    t = std::clamp<std::int64_t>(t, 0, std::max<std::int32_t>(cur.duration, 0));
    const double v = RoundToDecimals(
        pressureUnit(scale).decimals,
        SegmentPressureAt(scale, cur.duration, cur.end.Pressure, cur.end.Curve, t, start));
    // 12 (the gas, before the plan is saved): the rest of the interrupted segment is breathed on
    // the gas the records show, which an early gas change may have made differ from the plan's.
    // Taking the gas from the plan instead would write that change a second time at the
    // segment's end. Without any record the run is still on its first segment's gas.
    const bool gas = recordedGas.value_or((*segments)[0].end.Oxygen);
    int current = 0;
    auto planned = RunPlan::WithOutage(
        *segments, k, bottom, t, v,
        stopped ? std::optional<std::int64_t>(stopSeconds) : std::nullopt, out.outageSeconds,
        info.Abort ? std::nullopt : std::optional<bool>(gas), &current);
    if (!planned) {
        engine.CloseRunFiles();
        return fail(ctx, out, "the run profile has no room for the outage");
    }
    RunPointList& points = *planned;
    rs.CurrentPoint = current;
    // The kind of the rest of the interrupted segment, as a segment begin would find it.
    const double restStart = points.startPressure(current), restEnd = points.endPressure(current);
    rs.Kind = SamePressure(restStart, restEnd) ? SegmentKind::Hold
              : restStart > restEnd            ? SegmentKind::Decompression
                                               : SegmentKind::Compression;
    // The plan with the outage (before any final descent, which restore adds again each time).
    if (!engine.files().writeRunProfile(points))
        ctx.messages.ShowError("I/O Error", "Unable to write to runprofile.txt");

    // 8: pressure and setpoint.
    rs.ChamberPressurePsi = ctx.io.chamberPressurePsi();
    rs.ChamberPressure = ConvertPressure(kPsi, scale, rs.ChamberPressurePsi);
    rs.Setpoint = rs.Kind == SegmentKind::Hold ? points.endPressure(current) : rs.ChamberPressure;
    ctx.screen.setSetpointText(FormatPressure(scale, rs.Setpoint));

    // 7: the outage record.
    {
        const bool simulated = ctx.io.boardKind() == BoardKind::Simulated;
        const std::string p = FormatPressure(scale, simulated ? rs.Setpoint : rs.ChamberPressure);
        if (!engine.files().appendRecord(RunFile::RunData, "0", std::to_string(out.outageSeconds),
                                         p))
            ctx.messages.ShowError("I/O Error", "Unable to write to rundata.txt");
    }

    // 9: stopped.
    const double percent = ctx.io.chamberPressurePercent();
    if (stopped) {
        rs.StopProfileValue = *holdValue;
        ctx.screen.setVisible(RunButton::Resume, true);
        ctx.screen.setCaption(RunButton::Resume, "Resume");
        ctx.screen.setVisible(RunButton::Hold, false);
        rs.StopPressurePercent = percent;
        rs.Request = ControlRequest::Stopped;
    } else {
        rs.Request = ControlRequest::Running;
    }
    rs.StopTimeMs = 0;

    // 10: END Rx was taken: the final descent from here.
    if (info.Abort) {
        rs.EndRxMark = rs.CurrentPoint;
        const int last = points.PointCount();
        std::int32_t d =
            SegmentTimeForPressure(scale, points.duration(last), points.at(last + 1).Curve, bottom,
                                   rs.ChamberPressure, points.startPressure(last));
        const int point = points.appendFinalDescent(rs.ChamberPressure, std::max(d, 0));
        if (point != 0)
            rs.CurrentPoint = point;
        rs.Kind = SegmentKind::Decompression;
        rs.EndRxActive = true;
    }

    // 11
    int segmentNumber = 0;
    for (int i = 1; i <= rs.CurrentPoint; ++i)
        segmentNumber += points.at(i).IsProfilePoint ? 1 : 0;
    rs.SegmentNumber = std::max(segmentNumber, 1);
    rs.SegmentElapsedMs = 0;
    if (rs.EndRxActive) {
        ctx.screen.setSegmentCaption("Segment Time");
    } else if (rs.Kind == SegmentKind::Hold) {
        ctx.screen.setSegmentCaption("Remaining Time - " + std::to_string(rs.SegmentNumber));
        ctx.screen.setSegmentClock(TimeText(points.duration(rs.CurrentPoint)));
    } else {
        ctx.screen.setSegmentCaption("Segment Time - " + std::to_string(rs.SegmentNumber));
    }

    // 12: manual control until an operator takes the run back.
    ctx.io.setSignalState(Signal::DO_Electric, false);
    RunPresenter(ctx.screen).restoredInManual();
    rs.ManualMode = true;
    rs.ProfileFinished = false;
    rs.RunComplete = false;
    rs.SampleTimeMs = 0;
    // After END Rx the final descent is breathed on the last segment's gas, as END Rx set it.
    rs.GasOxygen =
        info.Abort ? points.at(std::min(rs.CurrentPoint + 1, points.PointCount() + 1)).Oxygen : gas;
    rs.ManualStartPressure = rs.ChamberPressure;

    // 13: the engine takes the run over and writes the information that indexes into the plan
    // written above.
    RestoredRun run;
    run.state = rs;
    run.points = points;
    run.profileName = out.profileName;
    run.stopped = stopped;
    run.endRx = info.Abort;
    run.chamberPercent = percent;
    engine.TakeUpRestoredRun(run);
    const double ambient = engine.ambientReferencePsi();
    ctx.screen.setLedColour(RunLed::Run, rs.ChamberPressurePsi <= ambient + kManualPressurizedMargin
                                             ? LedColour::Lime
                                             : LedColour::White);

    // 14: which notice.
    int j = rs.CurrentPoint;
    while (j > 1 && !points.at(j).IsProfilePoint)
        --j;
    const double lo = std::min(points.at(j).Pressure, points.endPressure(rs.CurrentPoint));
    const double hi = std::max(points.at(j).Pressure, points.endPressure(rs.CurrentPoint));
    const double endPsi = ConvertPressure(scale, kPsi, points.endPressure(rs.CurrentPoint));
    const double limit = engine.settings().DeviationEmergencyLimit;
    const bool outside = (rs.ChamberPressure < lo || rs.ChamberPressure > hi) &&
                         limit != kUnsetLimit &&
                         std::fabs(rs.ChamberPressurePsi - endPsi) > limit && !stopped;
    out.inRange = !outside;
    if (outside)
        ctx.dialogs.PowerReturn(
            false, "Power Return", "POWER FAILURE HAS OCCURED DURING THE PROFILE RUN!",
            "THE SYSTEM IS NOW IN MANUAL MODE. IN ORDER TO GO BACK TO AUTO MODE YOU HAVE TO FIRST "
            "PUT THE CHAMBER PRESSURE IN THE PRESSURE RANGE OF CURRENT SEGMENT. THAN YOU CAN "
            "SWITCH BACK TO AUTO MODE BY PRESSING THE AUTO/MANUAL BUTTON.");
    else
        ctx.dialogs.PowerReturn(
            true, "Power Return", "A POWER FAILURE HAS OCCURED DURING THE PROFILE RUN!",
            "SINCE THE CHAMBER PRESSURE IS ALREADY IN PRESSURE RANGE OF CURRENT SEGMENT YOU CAN "
            "SWITCH BACK TO AUTOMATIC CONTROL MODE SIMPLY BY PRESSING THE AUTO/MANUAL BUTTON");

    // 15: the power-loss records. The failure time is where the records stopped.
    const std::int64_t failedAt = elapsed - out.outageSeconds;
    const std::string failedText =
        engine.settings().TimeScale != 0
            ? TimeText(((ctx.clock.now().secondOfDay() - out.outageSeconds) % 86400 + 86400) %
                       86400)
            : TimeText(failedAt);
    engine.LogAlarmAt(failedText, "PWRFF");
    engine.LogAlarm("PWRON");
    out.status = RestoreOutcome::Status::Restored;
    return out;
}

} // namespace

RestoreOutcome RestoreRun(RestoreContext& ctx) {
    const EngineSettings site = ctx.engine.settings();
    RestoreOutcome out = restoreRun(ctx);
    if (!out.restored())
        ctx.engine.setSettings(site); // a refused run leaves the site's units in use
    return out;
}

} // namespace quorvel::control
