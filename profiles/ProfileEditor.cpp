/*
 * Implements a profile editor that runs without a screen and holds two lists, main and R/D, each
 * with its own EditorListState and UndoHistory. edited_ chooses which pair every action,
 * selection, chart query and field refresh works on. An action changes the edited list in place
 * and then calls commit, which compares the list with the history's current snapshot, records an
 * undo step only on a real change, and refreshes the right-hand fields from the list. Pressure and
 * time steps rerun the rate clamp so segments keep to the unit's rate limits. A save goes through
 * CheckForSave, then ListsForSave, and then Saved once the database has accepted it.
 */
#include "profiles/ProfileEditor.h"

#include "common/Units.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorvel::profiles {

namespace {

// Step comparisons work on values rounded to the unit's decimals; this keeps 29.5 + 0.5 from
// missing the top by a rounding error.
constexpr double kStepTolerance = 1e-9;

// Compares the segment count and every segment from the origin at index 0 through SegmentCount.
// The list's Changed flag and the selection and view state are left out, so a press that only
// leaves these different does not count as an edit.
bool sameContent(const ProfileSegmentList& a, const ProfileSegmentList& b) {
    if (a.SegmentCount != b.SegmentCount)
        return false;
    for (int i = 0; i <= a.SegmentCount; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- undo history

void UndoHistory::restart(const EditorListState& current) {
    // After a restart there is a single snapshot at position 0, so both undo and redo are
    // unavailable.
    states_.clear();
    states_.push_back(current);
    position_ = 0;
}

void UndoHistory::record(const EditorListState& current) {
    // Drops the redo branch beyond the position and then appends. With 101 states at position 100,
    // a record makes 102 states, the oldest is popped, and the position stays at 100.
    states_.erase(states_.begin() + position_ + 1, states_.end());
    states_.push_back(current);
    if (static_cast<int>(states_.size()) > kUndoSnapshots)
        states_.pop_front();
    position_ = static_cast<int>(states_.size()) - 1;
}

// At position 0 the current state comes back unchanged, so a caller always gets a valid snapshot.
const EditorListState& UndoHistory::undo() {
    if (canUndo())
        --position_;
    return states_[static_cast<std::size_t>(position_)];
}

const EditorListState& UndoHistory::redo() {
    if (canRedo())
        ++position_;
    return states_[static_cast<std::size_t>(position_)];
}

// ---------------------------------------------------------------- free helpers

int RepeatIntervalMs(int repeatsDone) {
    // The repeat speeds up as a button is held: 0 to 5 repeats give 250 ms, 6 to 10 give 225, 11
    // to 15 give 175, 16 to 20 give 130, and 21 or more give 90.
    if (repeatsDone >= 21)
        return 90;
    if (repeatsDone >= 16)
        return 130;
    if (repeatsDone >= 11)
        return 175;
    if (repeatsDone >= 6)
        return 225;
    return 250;
}

std::optional<ProfileProblem> CheckRateRule(const ProfileSegmentList& list, PressureScale unit) {
    // Clamping segment i changes only its own duration, and its rate depends only on the end of
    // segment i-1, so one copy serves every segment.
    ProfileSegmentList copy = list;
    // Index 0 is the origin, so checking starts at 1 and the reported segment number matches the
    // grid row. A hold is skipped because its pressure does not change.
    for (int i = 1; i <= list.SegmentCount; ++i) {
        if (SameValue(list[i - 1].EndPressure, list[i].EndPressure))
            continue;
        ClampSegmentRate(copy, i, unit);
        // A segment whose rate keeps to the limits is left as it is by the clamp, so any change in
        // duration means that segment breaks the rule.
        if (copy[i].Duration != list[i].Duration)
            return ProfileProblem{kProfileErrorTitle, "The rate of segment " + std::to_string(i) +
                                                          " is outside the rate limits!"};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- editor

ProfileEditor::ProfileEditor(DisplayScale scale, int ventLow) : scale_(scale), ventLow_(ventLow) {
    // Opening blank here gives both histories a first snapshot before any action can record one.
    OpenBlank();
}

const EditorListState& ProfileEditor::state() const {
    return edited_ == ProfileListKind::Main ? mainState_ : rdState_;
}

EditorListState& ProfileEditor::mutableState() {
    return edited_ == ProfileListKind::Main ? mainState_ : rdState_;
}

const UndoHistory& ProfileEditor::history() const {
    return edited_ == ProfileListKind::Main ? mainHistory_ : rdHistory_;
}

UndoHistory& ProfileEditor::mutableHistory() {
    return edited_ == ProfileListKind::Main ? mainHistory_ : rdHistory_;
}

ProfileLists ProfileEditor::lists() const {
    ProfileLists lists;
    lists.Main = mainState_.list;
    lists.RD = rdState_.list;
    return lists;
}

double ProfileEditor::defaultEndPressure() const {
    // Takes 2.0 ata in the display unit and passes it through SnapUp with the editor's pressure
    // step.
    return SnapUp(scale_.unit, ConvertPressure(kAta, scale_.unit, 2.0),
                  profileUnitLimits(scale_.unit).editorPressureStep);
}

bool ProfileEditor::hasSelection() const {
    const int s = selected();
    // Index 0 is the origin and is never selectable, so a valid selection runs from 1 to
    // SegmentCount.
    return s >= 1 && s <= list().SegmentCount;
}

void ProfileEditor::restartHistories() {
    mainHistory_.restart(mainState_);
    rdHistory_.restart(rdState_);
}

void ProfileEditor::OpenBlank() {
    ProfileLists blank;
    OpenBlankProfile(blank, scale_.bottom, ventLow_);
    mainState_ = EditorListState{blank.Main};
    rdState_ = EditorListState{blank.RD};
    name_ = "Untitled";
    maskEnabled_ = false;
    maskValue_ = 0;
    dragging_ = false;
    fields_ = EditorFields{};
    restartHistories();
    refreshFields();
}

void ProfileEditor::NewProfile() {
    // AddSegment gives the new profile its first segment from the defaults: 600 s up to
    // defaultEndPressure. The histories are restarted after that, so undo cannot remove this first
    // segment.
    const ProfileListKind kind = edited_;
    OpenBlank();
    edited_ = kind;
    AddSegment();
    restartHistories();
}

void ProfileEditor::Load(const ProfileLists& lists, const std::string& name, int maskAltitude) {
    mainState_ = EditorListState{lists.Main};
    rdState_ = EditorListState{lists.RD};
    mainState_.list.Changed = false;
    rdState_.list.Changed = false;
    name_ = name;
    // A negative altitude means the masks are off. The stored value is floored at 0, so -1 gives
    // the masks off with a value of 0.
    maskEnabled_ = maskAltitude >= 0;
    maskValue_ = std::max(maskAltitude, 0);
    dragging_ = false;
    restartHistories();
    refreshFields();
}

void ProfileEditor::setMask(bool enabled, int value) {
    maskEnabled_ = enabled;
    maskValue_ = std::max(value, 0);
}

std::optional<ProfileProblem> ProfileEditor::CheckForSave() const {
    // The stored checks run first and the rate rule second, and the first problem found is the one
    // returned.
    auto check = [&](const ProfileSegmentList& l) -> std::optional<ProfileProblem> {
        if (auto problem = CheckProfileForSaving(l, scale_.bottom))
            return problem;
        return CheckRateRule(l, scale_.unit);
    };
    if (auto problem = check(mainState_.list))
        return problem;
    // The main list is always checked. The R/D list is checked only while it is the one being
    // edited.
    if (edited_ == ProfileListKind::RD)
        return check(rdState_.list);
    return std::nullopt;
}

ProfileLists ProfileEditor::ListsForSave() const {
    ProfileLists out = lists();
    // The main list always ends at the bottom, while the R/D list is adjusted only when it is the
    // one being edited.
    EndLastSegmentAtBottom(out.Main, scale_.bottom);
    if (edited_ == ProfileListKind::RD)
        EndLastSegmentAtBottom(out.RD, scale_.bottom);
    return out;
}

void ProfileEditor::Saved(const std::string& name) {
    // Rebuilding with ListsForSave makes the editor hold exactly the lists that were stored, last
    // segments included.
    const ProfileLists saved = ListsForSave();
    mainState_.list = saved.Main;
    rdState_.list = saved.RD;
    mainState_.list.Changed = false;
    rdState_.list.Changed = false;
    name_ = name;
    restartHistories();
    refreshFields();
}

void ProfileEditor::SelectList(ProfileListKind kind) {
    edited_ = kind;
    // A drag belongs to the selection of the list being left, so switching lists cancels it.
    dragging_ = false;
    refreshFields();
}

void ProfileEditor::Select(int segment) {
    EditorListState& st = mutableState();
    // A value outside 1..SegmentCount, -1 included, clears the selection.
    st.SelectedSegment = segment >= 1 && segment <= st.list.SegmentCount ? segment : -1;
    bringSelectedIntoView();
    // A curve means nothing on a hold; the flag goes so that the button and the grid agree.
    if (st.SelectedSegment >= 1) {
        ProfileSegment& s = st.list[st.SelectedSegment];
        if (SameValue(st.list[st.SelectedSegment - 1].EndPressure, s.EndPressure))
            s.Curve = false;
    }
    refreshFields();
}

void ProfileEditor::commit() {
    EditorListState& st = mutableState();
    // The curve is cleared before the comparison, so clearing it on a hold becomes part of the
    // recorded step.
    if (st.SelectedSegment >= 1) {
        ProfileSegment& s = st.list[st.SelectedSegment];
        if (SameValue(st.list[st.SelectedSegment - 1].EndPressure, s.EndPressure))
            s.Curve = false;
    }
    // A press that changed nothing (a step at its limit) is neither a change nor an undo step.
    if (!sameContent(st.list, history().current().list)) {
        st.list.Changed = true;
        mutableHistory().record(st);
    } else {
        // When nothing changed, Changed goes back to the value held in the current snapshot. After
        // undoing back to the opened state, a no-op press then leaves the list marked unchanged.
        st.list.Changed = history().current().list.Changed;
    }
    refreshFields();
}

void ProfileEditor::refreshFields() {
    const ProfileSegmentList& l = list();
    EditorFields& f = fields_;
    if (hasSelection()) {
        const int i = selected();
        const ProfileSegment& s = l[i];
        // A segment starts at the end pressure of the segment before it, or at the origin for the
        // first.
        const double start = l[i - 1].EndPressure;
        f.endPressure = s.EndPressure;
        // Whole minutes are shown and seconds are dropped, so 90 s shows as 1.
        f.timeMinutes = s.Duration / 60;
        f.pause = s.PauseAtEnd;
        f.flowRate = s.FlowRate;
        f.printInterval = s.PrintInterval;
        f.oxygen = s.Oxygen;
        f.curve = s.Curve;
        f.rate = std::fabs(SegmentRate(l, i));
        f.segmentControls = true;
        f.curveEnabled = !SameValue(start, s.EndPressure);
        // Flow is disabled only for a decompression, that is a start above the end by at least
        // 0.0001.
        f.flowEnabled = !(start - s.EndPressure >= 0.0001);
    } else {
        f.endPressure = defaultEndPressure();
        f.timeMinutes = 10;
        f.pause = false;
        f.flowRate = ventLow_;
        // The rate of the ten-minute segment an add would make from the surface.
        f.rate = (f.endPressure - scale_.bottom) / 10.0;
        f.segmentControls = false;
        f.curveEnabled = false;
        f.flowEnabled = false;
    }
    f.ratePsi = RateToPsi(scale_.unit, f.rate);
}

// ---------------------------------------------------------------- segment actions

namespace {

ProfileProblem tooManySegments() {
    return ProfileProblem{kProfileErrorTitle,
                          std::string(kTooManySegmentsText) + std::to_string(kMaxSegments) + "!"};
}

} // namespace

std::optional<ProfileProblem> ProfileEditor::AddSegment() {
    EditorListState& st = mutableState();
    ProfileSegmentList& l = st.list;
    // At kMaxSegments the refusal comes back and the list is left untouched.
    if (l.SegmentCount >= kMaxSegments)
        return tooManySegments();
    ProfileSegment s;
    s.Oxygen = fields_.oxygen;
    s.Curve = fields_.curve;
    s.PauseAtEnd = fields_.pause;
    // The first segment ignores the time and pressure fields and uses 600 s, the default end
    // pressure and the low vent flow. Later segments take their time and end pressure from the
    // fields, and at least 1 s, so 0 minutes gives 1 s.
    if (l.SegmentCount == 0) {
        s.Duration = 600;
        s.EndPressure = defaultEndPressure();
        s.FlowRate = static_cast<std::int16_t>(ventLow_);
        s.PrintInterval = 0;
    } else {
        s.Duration = std::max(fields_.timeMinutes * 60, 1);
        s.EndPressure = fields_.endPressure;
        // Flow and print interval are copied from the selected segment. Without a selection they
        // are the low vent flow and 1.
        if (hasSelection()) {
            s.FlowRate = l[selected()].FlowRate;
            s.PrintInterval = l[selected()].PrintInterval;
        } else {
            s.FlowRate = static_cast<std::int16_t>(ventLow_);
            s.PrintInterval = 1;
        }
    }
    l.append(s);
    // The new last segment becomes the selection, and commit records it as one undo step.
    st.SelectedSegment = l.SegmentCount;
    commit();
    return std::nullopt;
}

std::optional<ProfileProblem> ProfileEditor::InsertBefore() {
    if (!hasSelection())
        return std::nullopt;
    EditorListState& st = mutableState();
    ProfileSegmentList& l = st.list;
    if (l.SegmentCount >= kMaxSegments)
        return tooManySegments();
    const int s = st.SelectedSegment;
    // The loop runs from the end downward so each segment is copied before its slot is
    // overwritten. The count check above ensures there is room for index SegmentCount + 1.
    for (int j = l.SegmentCount; j >= s; --j)
        l[j + 1] = l[j];
    // A copy of the segment before (the origin for the first): a hold at the pressure where the
    // selected segment used to start, with that segment's duration.
    l[s] = l[s - 1];
    ++l.SegmentCount;
    commit();
    return std::nullopt;
}

std::optional<ProfileProblem> ProfileEditor::InsertAfter() {
    if (!hasSelection())
        return std::nullopt;
    EditorListState& st = mutableState();
    ProfileSegmentList& l = st.list;
    if (l.SegmentCount >= kMaxSegments)
        return tooManySegments();
    const int s = st.SelectedSegment;
    for (int j = l.SegmentCount; j > s; --j)
        l[j + 1] = l[j];
    // The copy ends at the selected segment's end pressure, so the new segment is a 600 s hold
    // after it. The selection then moves to the new segment.
    l[s + 1] = l[s];
    l[s + 1].Duration = 600;
    ++l.SegmentCount;
    st.SelectedSegment = s + 1;
    commit();
    return std::nullopt;
}

void ProfileEditor::DeleteSegment() {
    if (!hasSelection())
        return;
    EditorListState& st = mutableState();
    ProfileSegmentList& l = st.list;
    // The later segments shift down over the selected one. The freed slot past the new end then
    // gets zero duration and the bottom pressure, and the selection is cleared.
    for (int j = st.SelectedSegment; j < l.SegmentCount; ++j)
        l[j] = l[j + 1];
    l[l.SegmentCount].Duration = 0;
    l[l.SegmentCount].EndPressure = scale_.bottom;
    --l.SegmentCount;
    st.SelectedSegment = -1;
    commit();
}

// ---------------------------------------------------------------- steps

void ProfileEditor::clampAll() {
    // Only durations change, so clamping each segment in turn leaves the others' rates as they
    // were.
    ProfileSegmentList& l = mutableList();
    for (int i = 1; i <= l.SegmentCount; ++i)
        ClampSegmentRate(l, i, scale_.unit);
}

void ProfileEditor::IncTime() {
    if (!hasSelection())
        return;
    // The step starts from the displayed minutes rather than the stored seconds and is capped at
    // kMaxSegmentMinutes. The clamp can then lengthen the duration again if the rate would be too
    // steep.
    const int minutes = std::min(fields_.timeMinutes + 1, kMaxSegmentMinutes);
    ProfileSegmentList& l = mutableList();
    l[selected()].Duration = std::max(minutes * 60, 1);
    ClampSegmentRate(l, selected(), scale_.unit);
    commit();
}

void ProfileEditor::DecTime() {
    if (!hasSelection())
        return;
    // 0 minutes is stored as 1 s. The clamp usually lengthens a segment that changes pressure back
    // to its allowed minimum.
    const int minutes = std::max(fields_.timeMinutes - 1, 0);
    ProfileSegmentList& l = mutableList();
    l[selected()].Duration = std::max(minutes * 60, 1);
    ClampSegmentRate(l, selected(), scale_.unit);
    commit();
}

void ProfileEditor::IncPressure() {
    if (!hasSelection())
        return;
    const int decimals = pressureUnit(scale_.unit).decimals;
    const double step = profileUnitLimits(scale_.unit).editorPressureStep;
    ProfileSegmentList& l = mutableList();
    ProfileSegment& seg = l[selected()];
    const double old = seg.EndPressure;
    bool atTop = false;
    // The tolerance lets a value one step below the top still step. With a top of 30 and a step of
    // 0.5, 29.5 passes and becomes min(30.0, 30) = 30.
    if (fields_.endPressure <= scale_.top - step + kStepTolerance) {
        seg.EndPressure =
            std::min(RoundToDecimals(decimals, fields_.endPressure + step), scale_.top);
    } else {
        seg.EndPressure = scale_.top;
        atTop = true;
    }
    // At the top the follow-up runs even when the pressure did not move, so the clamp is applied
    // again.
    if (seg.EndPressure != old || atTop) {
        // The holds that followed at the old pressure keep following; the last segment, which
        // brings the chamber back to the surface, never moves with them.
        for (int j = selected() + 1; j < l.SegmentCount && l[j].EndPressure == old; ++j)
            l[j].EndPressure = seg.EndPressure;
        clampAll();
    }
    commit();
}

void ProfileEditor::DecPressure() {
    if (!hasSelection())
        return;
    const int decimals = pressureUnit(scale_.unit).decimals;
    const double step = profileUnitLimits(scale_.unit).editorPressureStep;
    ProfileSegmentList& l = mutableList();
    ProfileSegment& seg = l[selected()];
    const double old = seg.EndPressure;
    // Anything less than one step above the bottom goes straight to the bottom.
    if (fields_.endPressure < scale_.bottom + step - kStepTolerance)
        seg.EndPressure = scale_.bottom;
    else
        seg.EndPressure =
            std::max(RoundToDecimals(decimals, fields_.endPressure - step), scale_.bottom);
    // Unlike IncPressure at the top, an unchanged pressure here skips both the follow-up and the
    // clamp.
    if (seg.EndPressure != old) {
        for (int j = selected() + 1; j < l.SegmentCount && l[j].EndPressure == old; ++j)
            l[j].EndPressure = seg.EndPressure;
        clampAll();
    }
    commit();
}

void ProfileEditor::IncFlow() {
    if (!hasSelection())
        return;
    int v = fields_.flowRate;
    // A flow of 400 or more stays as it is, 0 jumps to the low vent flow, and anything else rises
    // by 10 capped at 410. For example, 395 becomes 405.
    if (v < 400)
        v = v == 0 ? ventLow_ : std::min(v + kFlowStep, kMaxFlowRate);
    ProfileSegmentList& l = mutableList();
    const int i = selected();
    // Venting sets the flow of a decompression; only the least flow applies there.
    l[i].FlowRate =
        static_cast<std::int16_t>(l[i - 1].EndPressure - l[i].EndPressure >= 0.0001 ? ventLow_ : v);
    commit();
}

void ProfileEditor::DecFlow() {
    if (!hasSelection())
        return;
    int v = fields_.flowRate;
    // The flow drops by 10 but never below the low vent flow. A value at or under that floor stays
    // as it is.
    if (v > ventLow_)
        v = std::max(v - kFlowStep, ventLow_);
    ProfileSegmentList& l = mutableList();
    const int i = selected();
    l[i].FlowRate =
        static_cast<std::int16_t>(l[i - 1].EndPressure - l[i].EndPressure >= 0.0001 ? ventLow_ : v);
    commit();
}

void ProfileEditor::IncPrint() {
    if (!hasSelection())
        return;
    // The print interval stays within 1 to 60 minutes, so a step at either end changes nothing and
    // commit records no undo step.
    mutableList()[selected()].PrintInterval =
        std::clamp(fields_.printInterval + 1, kMinPrintInterval, kMaxPrintInterval);
    commit();
}

void ProfileEditor::DecPrint() {
    if (!hasSelection())
        return;
    mutableList()[selected()].PrintInterval =
        std::clamp(fields_.printInterval - 1, kMinPrintInterval, kMaxPrintInterval);
    commit();
}

void ProfileEditor::SetOxygen(bool oxygen) {
    if (!hasSelection())
        return;
    mutableList()[selected()].Oxygen = oxygen;
    commit();
}

void ProfileEditor::SetCurve(bool curve) {
    if (!hasSelection())
        return;
    const ProfileSegmentList& l = list();
    // Turning the curve on for a hold is refused without a commit. Turning it off is always
    // accepted.
    if (curve && SameValue(l[selected() - 1].EndPressure, l[selected()].EndPressure))
        return;
    mutableList()[selected()].Curve = curve;
    commit();
}

void ProfileEditor::ApplyRateRule() {
    // However many segments the clamp changes, the whole pass is one undo step.
    clampAll();
    commit();
}

// ---------------------------------------------------------------- chart

std::int64_t ProfileEditor::windowSeconds() const {
    // At zoom 128 the window spans 86400 s, a whole day. At zoom 2 it spans 2 × 86400 / 128 = 1350
    // s.
    return static_cast<std::int64_t>(state().ZoomFactor) * 86400 / kScrollRange;
}

std::int64_t ProfileEditor::windowStartSeconds() const {
    // The scroll position counts whole windows, so position 3 at zoom 2 starts at 3 × 1350 = 4050
    // s.
    return static_cast<std::int64_t>(state().ScrollPosition) * windowSeconds();
}

void ProfileEditor::ZoomIn() {
    EditorListState& st = mutableState();
    if (st.ZoomFactor <= 1)
        return;
    const std::int64_t start = windowStartSeconds();
    // Halving the zoom halves the window. A start of 4050 s at zoom 2 becomes position 4050 / 675
    // = 6 at zoom 1, which still starts at 4050 s.
    st.ZoomFactor /= 2;
    // The new, narrower window starts where the old one did, unless that loses the selection.
    st.ScrollPosition =
        static_cast<int>(std::min<std::int64_t>(start / windowSeconds(), kScrollRange));
    bringSelectedIntoView();
}

void ProfileEditor::ZoomOut() {
    EditorListState& st = mutableState();
    if (st.ZoomFactor >= kMaxZoomFactor)
        return;
    const std::int64_t start = windowStartSeconds();
    st.ZoomFactor *= 2;
    st.ScrollPosition =
        st.ZoomFactor == kMaxZoomFactor ? 0 : static_cast<int>(start / windowSeconds());
    bringSelectedIntoView();
}

void ProfileEditor::bringSelectedIntoView() {
    if (!hasSelection())
        return;
    const std::int64_t start = SegmentStartTime(list(), selected());
    const std::int64_t end = start + list()[selected()].Duration;
    const std::int64_t w0 = windowStartSeconds(), w1 = w0 + windowSeconds();
    // A segment that only touches a window edge counts as visible, and the window stays where it
    // is.
    if (end < w0 || start > w1)
        mutableState().ScrollPosition =
            static_cast<int>(std::min<std::int64_t>(start / windowSeconds(), kScrollRange));
}

void ProfileEditor::SetScrollPosition(int position) {
    mutableState().ScrollPosition = std::clamp(position, 0, kScrollRange);
}

int ProfileEditor::SegmentAt(double seconds, double pressure, const ChartScale& chart) const {
    const ProfileSegmentList& l = list();
    // The pixel reach is converted into chart units: 4 pixels times seconds per pixel and pressure
    // per pixel.
    const double dt = kHitPixels * chart.secondsPerPixel;
    const double dp = kHitPixels * chart.pressurePerPixel;
    std::int64_t t0 = 0;
    for (int i = 1; i <= l.SegmentCount; ++i) {
        const ProfileSegment& s = l[i];
        const std::int64_t t1 = t0 + s.Duration;
        // These clip the reach around the pointer to the segment's whole seconds. The range is
        // empty when from exceeds to.
        const auto from =
            std::max<std::int64_t>(t0, static_cast<std::int64_t>(std::ceil(seconds - dt)));
        const auto to =
            std::min<std::int64_t>(t1, static_cast<std::int64_t>(std::floor(seconds + dt)));
        if (from <= to) {
            // The pressure along a segment is monotonic, so the whole seconds in reach span the
            // pressures between those at the two ends of the reach.
            const double start = l[i - 1].EndPressure;
            const double a =
                PressureAt(scale_.unit, s.Duration, s.Curve, start, s.EndPressure, from - t0);
            const double b =
                PressureAt(scale_.unit, s.Duration, s.Curve, start, s.EndPressure, to - t0);
            // The minimum and maximum are used because a descending segment gives a above b.
            if (pressure >= std::min(a, b) - dp && pressure <= std::max(a, b) + dp)
                return i;
        }
        // A boundary second belongs to both neighbouring segments, and the earlier one is found
        // first.
        t0 = t1;
    }
    return -1;
}

int ProfileEditor::HandleAt(double seconds, double pressure, const ChartScale& chart) const {
    const ProfileSegmentList& l = list();
    const double dt = kHitPixels * chart.secondsPerPixel;
    const double dp = kHitPixels * chart.pressurePerPixel;
    std::int64_t t = 0;
    for (int i = 1; i <= l.SegmentCount; ++i) {
        // After this step, t is the time at which segment i ends.
        t += l[i].Duration;
        if (std::fabs(seconds - static_cast<double>(t)) <= dt &&
            std::fabs(pressure - l[i].EndPressure) <= dp)
            return i;
    }
    return -1;
}

void ProfileEditor::BeginDrag() {
    // A drag starts only with a selection, and DragTo ignores moves otherwise.
    dragging_ = hasSelection();
}

void ProfileEditor::DragTo(double seconds, double pressure) {
    if (!dragging_ || !hasSelection())
        return;
    ProfileSegmentList& l = mutableList();
    const int i = selected();
    const double fromStart = seconds - static_cast<double>(SegmentStartTime(l, i));
    // The time from the segment's start is truncated to whole minutes, so a pointer 150 s in gives
    // 120 s.
    std::int64_t duration = fromStart <= 0 ? 60 : static_cast<std::int64_t>(fromStart) / 60 * 60;
    duration = std::min<std::int64_t>(duration, kMaxSegmentMinutes * 60);
    const double step = profileUnitLimits(scale_.unit).editorPressureStep;
    // The pressure is passed through SnapUp with the editor step and kept between the scale's
    // bottom and top.
    const double end = std::clamp(SnapUp(scale_.unit, pressure, step), scale_.bottom, scale_.top);
    l[i].Duration = static_cast<std::int32_t>(duration);
    l[i].EndPressure = end;
    if (i < l.SegmentCount) {
        const double largest = profileUnitLimits(scale_.unit).largestRate;
        // The next segment grows a minute at a time. The loop stops once its rate is within the
        // largest rate or its duration passes twice kMaxSegmentMinutes.
        while (std::fabs(SegmentRate(l, i + 1)) > largest &&
               l[i + 1].Duration <= kMaxSegmentMinutes * 60 * 2)
            l[i + 1].Duration += 60;
    }
    // No commit happens during the drag, only a refresh of the fields, so the whole drag becomes a
    // single undo step at EndDrag.
    refreshFields();
}

void ProfileEditor::EndDrag() {
    if (!dragging_)
        return;
    dragging_ = false;
    commit();
}

// ---------------------------------------------------------------- undo

void ProfileEditor::Undo() {
    if (!canUndo())
        return;
    dragging_ = false;
    // The whole snapshot is restored, including the selection, zoom and scroll position along with
    // the list.
    mutableState() = mutableHistory().undo();
    refreshFields();
}

void ProfileEditor::Redo() {
    if (!canRedo())
        return;
    dragging_ = false;
    mutableState() = mutableHistory().redo();
    refreshFields();
}

// ---------------------------------------------------------------- display

std::vector<EditorGridRow> ProfileEditor::GridRows() const {
    const ProfileSegmentList& l = list();
    std::vector<EditorGridRow> rows;
    // One extra row is reserved for the total row that is appended after the loop.
    rows.reserve(static_cast<std::size_t>(l.SegmentCount) + 1);
    for (int i = 1; i <= l.SegmentCount; ++i) {
        const ProfileSegment& s = l[i];
        rows.push_back({i, FormatPressure(scale_.unit, l[i - 1].EndPressure),
                        FormatPressure(scale_.unit, s.EndPressure), s.Curve, s.Duration / 60,
                        s.FlowRate, s.PrintInterval, false});
    }
    EditorGridRow total;
    total.total = true;
    // The total is in whole minutes, with the remaining seconds of the summed duration dropped.
    total.minutes = TotalDuration(l) / 60;
    rows.push_back(total);
    return rows;
}

EditorChart ProfileEditor::Chart() const {
    EditorChart chart;
    const ProfileSegmentList& l = list();
    chart.profile = BuildProfileChart(l, scale_.unit);
    chart.dotted = edited_ == ProfileListKind::RD;
    if (hasSelection()) {
        const int i = selected();
        const ProfileSegment& s = l[i];
        const std::int64_t t0 = SegmentStartTime(l, i);
        const double start = l[i - 1].EndPressure;
        chart.selected.push_back({t0, start});
        // A curved segment is sampled every CurveSampleStep seconds strictly between its ends. A
        // straight one needs only its two end points.
        if (s.Curve)
            for (std::int64_t k = CurveSampleStep(s.Duration); k < s.Duration;
                 k += CurveSampleStep(s.Duration))
                chart.selected.push_back(
                    {t0 + k, PressureAt(scale_.unit, s.Duration, true, start, s.EndPressure, k)});
        chart.selected.push_back({t0 + s.Duration, s.EndPressure});
    }
    chart.windowStartSeconds = windowStartSeconds();
    chart.windowSeconds = windowSeconds();
    return chart;
}

} // namespace quorvel::profiles
