// The profile editor's logic without a screen: the two lists and which one is edited, the selected
// segment and chart window of each, the undo histories, every segment action and step with the
// rate rule, the chart drag, the values of the right-hand fields and the grid rows. The editor
// window only forwards presses here and draws what it reads back.
#pragma once

#include "profiles/ProfilePreview.h"
#include "profiles/ProfileSegmentList.h"
#include "profiles/SegmentMath.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::profiles {

// What one undo step restores: the list with the view state kept beside it.
struct EditorListState {
    ProfileSegmentList list;
    int SelectedSegment = -1; // -1: none
    int ZoomFactor = 2;       // 1..128, a power of two
    int ScrollPosition = 0;   // the scroll bar, 0..kScrollRange; the window is that many pages in

    friend bool operator==(const EditorListState&, const EditorListState&) = default;
};

constexpr int kUndoSnapshots = 101;
constexpr int kMaxZoomFactor = 128;
constexpr int kScrollRange = 128;
// One segment's duration stays within a day, the chart's widest window.
constexpr int kMaxSegmentMinutes = 1440;
constexpr int kMaxFlowRate = 410;
constexpr int kFlowStep = 10;
constexpr int kMinPrintInterval = 1;
constexpr int kMaxPrintInterval = 60;
// A pointer within this many pixels of a segment (or of its end point) is over it.
constexpr double kHitPixels = 4.0;

// The undo history of one list: at most kUndoSnapshots states; a new state cuts the redo part.
class UndoHistory {
public:
    void restart(const EditorListState& current);
    void record(const EditorListState& current);
    bool canUndo() const { return position_ > 0; }
    bool canRedo() const { return position_ + 1 < static_cast<int>(states_.size()); }
    const EditorListState& undo();
    const EditorListState& redo();
    int size() const { return static_cast<int>(states_.size()); }
    int position() const { return position_; }
    const EditorListState& current() const { return states_[static_cast<std::size_t>(position_)]; }

private:
    std::deque<EditorListState> states_;
    int position_ = 0;
};

// The right-hand panel as the editor shows it.
struct EditorFields {
    double endPressure = 0; // Ed_Value
    int timeMinutes = 10;   // eb_Time
    double rate = 0;        // absolute rate, display units per minute
    double ratePsi = 0;     // the same in psi per minute
    int flowRate = 0;
    int printInterval = 1;
    bool oxygen = true;
    bool curve = false;
    bool pause = false; // carried into new segments; never shown
    // Step buttons, gas pair, curve and the insert/delete actions.
    bool segmentControls = false;
    bool curveEnabled = false; // not for a hold
    bool flowEnabled = true;   // not for a decompression
};

// One grid row; the total row has number 0, total true and only the minutes.
struct EditorGridRow {
    int number = 0;
    std::string startPressure;
    std::string endPressure;
    bool curve = false;
    std::int64_t minutes = 0;
    int flowRate = 0;
    int printInterval = 0;
    bool total = false;
};

// What the chart draws: the edited list's series, the selected segment again (red), and the
// visible time window.
struct EditorChart {
    ProfileChart profile;
    std::vector<ChartPoint> selected;
    bool dotted = false; // the R/D list is being edited
    std::int64_t windowStartSeconds = 0;
    std::int64_t windowSeconds = 0;
};

// The chart's scale at the moment of a pointer event, for hit testing in pixels.
struct ChartScale {
    double secondsPerPixel = 1;
    double pressurePerPixel = 1;
};

// Step buttons repeat while held: the interval in force after `repeatsDone` repeats.
int RepeatIntervalMs(int repeatsDone);

// The rate rule as a save check: the first segment that the rule would change (a stored profile
// must already keep it), or nullopt.
std::optional<ProfileProblem> CheckRateRule(const ProfileSegmentList& list, PressureScale unit);

class ProfileEditor {
public:
    ProfileEditor(DisplayScale scale, int ventLow);

    const DisplayScale& scale() const { return scale_; }
    int ventLow() const { return ventLow_; }

    // ---- file state
    // Both lists cleared, name "Untitled", histories restarted (the editor opening).
    void OpenBlank();
    // New: a blank profile with its first segment, histories restarted.
    void NewProfile();
    // After Open: the loaded lists (display unit), unchanged, histories restarted.
    void Load(const ProfileLists& lists, const std::string& name, int maskAltitude);
    // The refusal a save would meet, or nullopt: the stored checks and the rate rule on the main
    // list (the one a run executes), and on the R/D list too while it is the one edited.
    std::optional<ProfileProblem> CheckForSave() const;
    // The lists as they are to be stored: the checked lists ending exactly at the bottom.
    ProfileLists ListsForSave() const;
    // After the database took the save: those lists become the editor's, unchanged, histories
    // restarted. Until then a failed save leaves everything as it was.
    void Saved(const std::string& name);
    const std::string& name() const { return name_; }
    // -1 when the masks are off.
    int maskAltitude() const { return maskEnabled_ ? maskValue_ : -1; }
    void setMask(bool enabled, int value);
    bool maskEnabled() const { return maskEnabled_; }
    int maskValue() const { return maskValue_; }
    // Either list differs from what was loaded or saved.
    bool Changed() const { return mainState_.list.Changed || rdState_.list.Changed; }

    // ---- lists and selection
    ProfileListKind editedKind() const { return edited_; }
    void SelectList(ProfileListKind kind);
    const ProfileSegmentList& list() const { return state().list; }
    ProfileLists lists() const;
    const EditorListState& state() const;
    int selected() const { return state().SelectedSegment; }
    // -1 or an index outside the list selects nothing.
    void Select(int segment);

    // ---- segment actions; a refusal comes back as the problem to show, nothing changed
    std::optional<ProfileProblem> AddSegment();
    std::optional<ProfileProblem> InsertBefore();
    std::optional<ProfileProblem> InsertAfter();
    void DeleteSegment();

    // ---- steps of the right-hand buttons (nothing without a selected segment)
    void IncTime();
    void DecTime();
    void IncPressure();
    void DecPressure();
    void IncFlow();
    void DecFlow();
    void IncPrint();
    void DecPrint();
    void SetOxygen(bool oxygen);
    void SetCurve(bool curve);
    // "Apply Maximum ROC value to the Profile".
    void ApplyRateRule();

    // ---- chart
    void ZoomIn();
    void ZoomOut();
    bool canZoomIn() const { return state().ZoomFactor > 1; }
    bool canZoomOut() const { return state().ZoomFactor < kMaxZoomFactor; }
    void SetScrollPosition(int position);
    std::int64_t windowSeconds() const;
    std::int64_t windowStartSeconds() const;
    // The first segment with a whole second within kHitPixels of the pointer, or -1.
    int SegmentAt(double seconds, double pressure, const ChartScale& chart) const;
    // The segment whose end point (the start of the next) lies within kHitPixels, or -1.
    int HandleAt(double seconds, double pressure, const ChartScale& chart) const;
    // Dragging the selected segment's end to the pointer: duration to whole minutes from its
    // start (a pointer at or before the start gives a minute), end pressure snapped up to the
    // editor step within the scale; the next segment is lengthened by whole minutes until its
    // rate is within the largest. `EndDrag` records the undo step.
    void BeginDrag();
    void DragTo(double seconds, double pressure);
    void EndDrag();
    bool dragging() const { return dragging_; }

    // ---- undo
    bool canUndo() const { return history().canUndo(); }
    bool canRedo() const { return history().canRedo(); }
    void Undo();
    void Redo();
    const UndoHistory& history() const;

    // ---- what the screen shows
    const EditorFields& fields() const { return fields_; }
    std::vector<EditorGridRow> GridRows() const;
    EditorChart Chart() const;

private:
    EditorListState& mutableState();
    ProfileSegmentList& mutableList() { return mutableState().list; }
    UndoHistory& mutableHistory();
    double defaultEndPressure() const;
    // After an edit: the list marked changed, an undo step, the fields refreshed.
    void commit();
    void refreshFields();
    void restartHistories();
    void clampAll();
    // A selected segment wholly outside the window moves the window to the page of its start.
    void bringSelectedIntoView();
    bool hasSelection() const;

    DisplayScale scale_;
    int ventLow_;
    EditorListState mainState_;
    EditorListState rdState_;
    UndoHistory mainHistory_;
    UndoHistory rdHistory_;
    ProfileListKind edited_ = ProfileListKind::Main;
    EditorFields fields_;
    std::string name_ = "Untitled";
    bool maskEnabled_ = false;
    int maskValue_ = 0;
    bool dragging_ = false;
};

} // namespace quorvel::profiles
