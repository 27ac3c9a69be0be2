#include "profiles/ProfileEditor.h"

#include "common/Units.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quorvel::profiles;

namespace {

constexpr int kVentLow = 90;
// psi gauge, the pressure channel's 0..30 psi.
const DisplayScale kPsiScale = MakeDisplayScale(quorvel::kPsi, 0.0, 30.0);

struct Seg {
    int seconds;
    double end;
};

// An editor holding `segments` in its main list, as if just opened.
ProfileEditor editorWith(std::vector<Seg> segments, DisplayScale scale = kPsiScale) {
    ProfileEditor editor(scale, kVentLow);
    ProfileLists lists;
    OpenBlankProfile(lists, scale.bottom, kVentLow);
    for (const Seg& s : segments) {
        ProfileSegment seg;
        seg.Duration = s.seconds;
        seg.EndPressure = s.end;
        seg.FlowRate = 150;
        seg.PrintInterval = 5;
        seg.Oxygen = true;
        lists.Main.append(seg);
    }
    editor.Load(lists, "Test", -1);
    return editor;
}

std::vector<double> ends(const ProfileEditor& e) {
    std::vector<double> out;
    for (int i = 1; i <= e.list().SegmentCount; ++i)
        out.push_back(e.list()[i].EndPressure);
    return out;
}

std::vector<int> durations(const ProfileEditor& e) {
    std::vector<int> out;
    for (int i = 1; i <= e.list().SegmentCount; ++i)
        out.push_back(e.list()[i].Duration);
    return out;
}

} // namespace

TEST(ProfileEditor, AddsPerSituationAndRefusesTheThousandAndFirst) {
    // Empty: ten minutes to 2 ata snapped up to the editor step, no periodic entries.
    ProfileEditor empty(kPsiScale, kVentLow);
    EXPECT_FALSE(empty.AddSegment());
    EXPECT_EQ(empty.list().SegmentCount, 1);
    EXPECT_EQ(empty.list()[1].Duration, 600);
    EXPECT_DOUBLE_EQ(empty.list()[1].EndPressure, 15.0);
    EXPECT_EQ(empty.list()[1].PrintInterval, 0);
    EXPECT_EQ(empty.list()[1].FlowRate, kVentLow);
    EXPECT_EQ(empty.selected(), 1);
    EXPECT_TRUE(empty.Changed());

    ProfileEditor ata(MakeDisplayScale(quorvel::kAta, 0.0, 30.0), kVentLow);
    ata.AddSegment();
    EXPECT_DOUBLE_EQ(ata.list()[1].EndPressure, 2.0);

    // Nothing selected: the defaults of the fields, Ventlow and a minute's print interval.
    ProfileEditor none = editorWith({{600, 15.0}, {300, 0.0}});
    none.AddSegment();
    EXPECT_EQ(none.list()[3].Duration, 600);
    EXPECT_DOUBLE_EQ(none.list()[3].EndPressure, 15.0);
    EXPECT_EQ(none.list()[3].FlowRate, kVentLow);
    EXPECT_EQ(none.list()[3].PrintInterval, 1);

    // A selected segment lends its pressure, time, flow and print interval.
    ProfileEditor sel = editorWith({{600, 15.0}, {1200, 15.0}});
    sel.Select(2);
    sel.SetOxygen(false);
    sel.AddSegment();
    EXPECT_EQ(sel.list()[3].Duration, 1200);
    EXPECT_DOUBLE_EQ(sel.list()[3].EndPressure, 15.0);
    EXPECT_EQ(sel.list()[3].FlowRate, 150);
    EXPECT_EQ(sel.list()[3].PrintInterval, 5);
    EXPECT_FALSE(sel.list()[3].Oxygen);
    EXPECT_EQ(sel.selected(), 3);
    // The pause flag has no control; it passes from the selected segment into the new one.
    ProfileLists paused = sel.lists();
    paused.Main[3].PauseAtEnd = true;
    sel.Load(paused, "Test", -1);
    sel.Select(3);
    sel.AddSegment();
    EXPECT_TRUE(sel.list()[4].PauseAtEnd);

    ProfileEditor full = editorWith(std::vector<Seg>(kMaxSegments, Seg{60, 1.0}));
    full.Select(500);
    const ProfileSegmentList before = full.list();
    for (auto action :
         {&ProfileEditor::AddSegment, &ProfileEditor::InsertBefore, &ProfileEditor::InsertAfter}) {
        const auto problem = (full.*action)();
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->title, "Profile Error");
        EXPECT_EQ(problem->message, "Number of Segments can not be larger than1000!");
        EXPECT_EQ(full.list(), before);
        EXPECT_FALSE(full.canUndo());
    }
}

TEST(ProfileEditor, InsertsAndDeletesAroundTheSelection) {
    ProfileEditor e = editorWith({{600, 15.0}, {1800, 15.0}, {600, 0.0}});
    e.Select(1);
    e.InsertBefore(); // a copy of the origin: zero-duration hold at the bottom
    EXPECT_EQ(durations(e), (std::vector<int>{0, 600, 1800, 600}));
    EXPECT_EQ(ends(e), (std::vector<double>{0.0, 15.0, 15.0, 0.0}));
    EXPECT_EQ(e.selected(), 1);

    e.Select(3);
    e.InsertBefore(); // a copy of segment 2: a hold at its end with its duration
    EXPECT_EQ(durations(e), (std::vector<int>{0, 600, 600, 1800, 600}));
    EXPECT_EQ(ends(e), (std::vector<double>{0.0, 15.0, 15.0, 15.0, 0.0}));
    EXPECT_EQ(e.selected(), 3);

    e.Select(5);
    e.InsertAfter(); // a ten-minute hold at the selected segment's end, selected
    EXPECT_EQ(durations(e), (std::vector<int>{0, 600, 600, 1800, 600, 600}));
    EXPECT_EQ(ends(e).back(), 0.0);
    EXPECT_EQ(e.selected(), 6);

    e.Select(1);
    e.DeleteSegment();
    EXPECT_EQ(durations(e), (std::vector<int>{600, 600, 1800, 600, 600}));
    EXPECT_EQ(e.selected(), -1);
    EXPECT_EQ(e.list()[6].Duration, 0);
    EXPECT_EQ(e.list()[6].EndPressure, 0.0);

    // Without a selection the segment actions do nothing.
    const ProfileSegmentList before = e.list();
    e.InsertBefore();
    e.InsertAfter();
    e.DeleteSegment();
    e.IncPressure();
    e.IncTime();
    EXPECT_EQ(e.list(), before);
}

TEST(ProfileEditor, PressureStepsStopAtTheScaleAndCarryFollowingHolds) {
    struct Case {
        std::vector<Seg> profile;
        int select;
        bool up;
        std::vector<double> expected;
    } cases[] = {
        {{{1800, 29.7}, {600, 0}}, 1, true, {30.0, 0}},     // within a step of the top
        {{{1800, 30.0}, {600, 0}}, 1, true, {30.0, 0}},     // at the top
        {{{1800, 29.5}, {600, 0}}, 1, true, {30.0, 0}},     // exactly a step below
        {{{600, 15.0}, {600, 0.3}}, 2, false, {15.0, 0.0}}, // within a step of the bottom
        {{{600, 15.0}, {600, 0.0}}, 2, false, {15.0, 0.0}}, // at the bottom
        {{{600, 15.0}, {600, 3.0}}, 2, false, {15.0, 2.5}}, // an ordinary step down
        // Following holds at the old pressure move with it, but never the last segment.
        {{{600, 15.0}, {600, 15.0}, {600, 15.0}}, 1, true, {15.5, 15.5, 15.0}},
        {{{600, 15.0}, {600, 15.0}, {600, 10.0}, {600, 15.0}, {600, 0.0}},
         1,
         true,
         {15.5, 15.5, 10.0, 15.0, 0.0}},
        {{{600, 15.0}, {600, 15.0}, {600, 0.0}}, 1, false, {14.5, 14.5, 0.0}},
    };
    for (const Case& c : cases) {
        ProfileEditor e = editorWith(c.profile);
        e.Select(c.select);
        c.up ? e.IncPressure() : e.DecPressure();
        EXPECT_EQ(ends(e), c.expected) << "case starting " << c.profile[0].end;
        EXPECT_DOUBLE_EQ(e.fields().endPressure, c.expected[c.select - 1]);
    }
}

TEST(ProfileEditor, StepsKeepTheRateRule) {
    // 15 psi in 4 minutes is 3.75 psi/min; 3 minutes would be 5, above the largest 4.997.
    ProfileEditor e = editorWith({{240, 15.0}, {600, 0.0}});
    e.Select(1);
    e.DecTime();
    EXPECT_EQ(e.list()[1].Duration, 240);
    EXPECT_EQ(e.fields().timeMinutes, 4);
    EXPECT_FALSE(e.canUndo()); // a press at its limit is not an edit
    EXPECT_FALSE(e.Changed());

    // Raising the end pressure lengthens the segment and the descent behind it.
    ProfileEditor steep = editorWith({{240, 15.0}, {180, 0.0}});
    steep.Select(1);
    for (int k = 0; k < 10; ++k)
        steep.IncPressure();
    EXPECT_DOUBLE_EQ(steep.list()[1].EndPressure, 20.0);
    EXPECT_EQ(steep.list()[1].Duration, 300);
    EXPECT_EQ(steep.list()[2].Duration, 300);

    // A hold set to 0 minutes gets one second, which reads as rate 999, so the rule gives it a
    // minute more: it stops at 61 s.
    ProfileEditor hold = editorWith({{600, 15.0}, {120, 15.0}, {600, 0.0}});
    hold.Select(2);
    hold.DecTime();
    hold.DecTime();
    EXPECT_EQ(hold.list()[2].Duration, 61);
    EXPECT_EQ(hold.fields().timeMinutes, 1);
    hold.DecTime();
    EXPECT_EQ(hold.list()[2].Duration, 61);
    hold.IncTime();
    EXPECT_EQ(hold.list()[2].Duration, 120);

    // The whole-profile rule: a too-steep descent is lengthened, a too-slow one shortened.
    ProfileEditor all = editorWith({{600, 15.0}, {60, 0.0}, {60, 0.3}});
    all.ApplyRateRule();
    EXPECT_EQ(durations(all), (std::vector<int>{600, 240, 0}));
    all.Undo(); // one action, one undo step
    EXPECT_EQ(durations(all), (std::vector<int>{600, 60, 60}));
}

TEST(ProfileEditor, FlowAndPrintIntervalSteps) {
    struct Case {
        int startFlow;
        bool up;
        int expected;
    } flows[] = {
        {0, true, kVentLow},         {150, true, 160},      {400, true, 400}, {395, true, 405},
        {kVentLow, false, kVentLow}, {95, false, kVentLow}, {150, false, 140}};
    for (const Case& c : flows) {
        ProfileEditor e = editorWith({{600, 15.0}, {600, 0.0}});
        e.Select(1);
        ProfileLists lists = e.lists();
        lists.Main[1].FlowRate = static_cast<std::int16_t>(c.startFlow);
        e.Load(lists, "Test", -1);
        e.Select(1);
        c.up ? e.IncFlow() : e.DecFlow();
        EXPECT_EQ(e.list()[1].FlowRate, c.expected) << c.startFlow;
    }
    // A decompression keeps the least flow.
    ProfileEditor d = editorWith({{600, 15.0}, {600, 0.0}});
    d.Select(2);
    EXPECT_FALSE(d.fields().flowEnabled);
    d.IncFlow();
    EXPECT_EQ(d.list()[2].FlowRate, kVentLow);
    EXPECT_EQ(d.fields().flowRate, kVentLow);

    struct PrintCase {
        int start;
        bool up;
        int expected;
    } prints[] = {{5, true, 6}, {60, true, 60}, {1, false, 1}, {0, false, 1}, {0, true, 1}};
    for (const PrintCase& c : prints) {
        ProfileEditor e = editorWith({{600, 15.0}, {600, 0.0}});
        ProfileLists lists = e.lists();
        lists.Main[1].PrintInterval = c.start;
        e.Load(lists, "Test", -1);
        e.Select(1);
        c.up ? e.IncPrint() : e.DecPrint();
        EXPECT_EQ(e.list()[1].PrintInterval, c.expected) << c.start;
    }
}

TEST(ProfileEditor, GasCurveAndTheFieldsWithAndWithoutASelection) {
    ProfileEditor e = editorWith({{600, 15.0}, {1800, 15.0}, {600, 0.0}});
    EXPECT_DOUBLE_EQ(e.fields().endPressure, 15.0);
    EXPECT_EQ(e.fields().timeMinutes, 10);
    EXPECT_EQ(e.fields().flowRate, kVentLow);
    EXPECT_FALSE(e.fields().segmentControls);

    e.Select(1);
    EXPECT_TRUE(e.fields().segmentControls);
    EXPECT_DOUBLE_EQ(e.fields().rate, 1.5);
    EXPECT_NEAR(e.fields().ratePsi, 1.5, 1e-9);
    e.SetCurve(true);
    e.SetOxygen(false);
    EXPECT_TRUE(e.list()[1].Curve);
    EXPECT_FALSE(e.list()[1].Oxygen);

    // A hold takes no curve.
    e.Select(2);
    EXPECT_FALSE(e.fields().curveEnabled);
    e.SetCurve(true);
    EXPECT_FALSE(e.list()[2].Curve);
    e.Select(3);
    EXPECT_DOUBLE_EQ(e.fields().rate, 1.5);
    EXPECT_FALSE(e.fields().flowEnabled);
}

TEST(ProfileEditor, GridRowsAndTheTotalInWholeMinutes) {
    ProfileEditor e = editorWith({{90, 1.0}, {90, 1.5}, {30, 0.0}});
    const auto rows = e.GridRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].startPressure, "0.0");
    EXPECT_EQ(rows[1].endPressure, "1.5");
    EXPECT_EQ(rows[0].minutes, 1);
    EXPECT_EQ(rows[1].minutes, 1);
    EXPECT_EQ(rows[2].minutes, 0);
    EXPECT_TRUE(rows[3].total);
    EXPECT_EQ(rows[3].minutes, 3); // 210 s: the sum, not the rows, in whole minutes
}

TEST(ProfileEditor, UndoKeepsAHundredAndOneStatesAndANewEditCutsRedo) {
    ProfileEditor e = editorWith({{600, 15.0}, {600, 15.0}, {600, 0.0}});
    e.Select(2);
    for (int k = 0; k < kUndoSnapshots; ++k) // 102 states: the loaded one drops out
        e.IncTime();
    EXPECT_EQ(e.list()[2].Duration, 600 + 101 * 60);
    int undone = 0;
    while (e.canUndo()) {
        e.Undo();
        ++undone;
    }
    EXPECT_EQ(undone, kUndoSnapshots - 1);
    EXPECT_EQ(e.list()[2].Duration, 600 + 60); // the loaded 10 minutes are gone for good
    EXPECT_TRUE(e.Changed());

    e.Redo();
    EXPECT_EQ(e.list()[2].Duration, 600 + 120);
    e.IncTime();
    EXPECT_FALSE(e.canRedo());

    // Undo restores the selection and the window with the list; back at the load it is unchanged.
    ProfileEditor v = editorWith({{600, 15.0}, {600, 0.0}});
    v.Select(1);
    v.ZoomIn();
    v.IncPressure();
    v.Select(-1);
    v.ZoomOut();
    v.Undo();
    EXPECT_DOUBLE_EQ(v.list()[1].EndPressure, 15.0);
    EXPECT_EQ(v.selected(), -1);
    EXPECT_FALSE(v.Changed());
    v.Redo();
    EXPECT_EQ(v.selected(), 1);
    EXPECT_EQ(v.state().ZoomFactor, 1);
}

TEST(ProfileEditor, DragSetsWholeMinutesAndSnappedPressureWithinTheScale) {
    struct Case {
        double pointerSeconds; // segment 2 starts at 600 s
        double pointerPressure;
        int duration;
        double end;
        int nextDuration;
    } cases[] = {
        {600 + 659, 17.2, 600, 17.5, 240}, // 17.5 psi down in a minute: 4 minutes
        {600 + 61, 15.1, 60, 15.5, 240},
        {600 + 59, 15.0, 0, 15.0, 240}, // under a minute from the start: no duration
        {590, 15.0, 60, 15.0, 240},     // before the start: a minute
        {600 + 1200, -3.0, 1200, 0.0, 60},
        {600 + 1200, 99.0, 1200, 30.0, 420},
    };
    for (const Case& c : cases) {
        ProfileEditor e = editorWith({{600, 15.0}, {1200, 15.0}, {60, 0.0}});
        e.Select(2);
        e.BeginDrag();
        e.DragTo(c.pointerSeconds, c.pointerPressure);
        e.EndDrag();
        EXPECT_EQ(e.list()[2].Duration, c.duration) << c.pointerSeconds;
        EXPECT_DOUBLE_EQ(e.list()[2].EndPressure, c.end) << c.pointerPressure;
        EXPECT_EQ(e.list()[3].Duration, c.nextDuration) << c.pointerPressure;
        EXPECT_EQ(e.list()[1].Duration, 600);
    }
    // One undo takes the whole drag back.
    ProfileEditor e = editorWith({{600, 15.0}, {1200, 15.0}, {600, 0.0}});
    const ProfileSegmentList loaded = e.list();
    e.Select(2);
    e.BeginDrag();
    e.DragTo(900, 20.0);
    e.DragTo(1500, 22.0);
    e.EndDrag();
    EXPECT_TRUE(e.Changed());
    e.Undo();
    EXPECT_EQ(e.list(), loaded);
}

TEST(ProfileEditor, HitTestingInPixels) {
    ProfileEditor e = editorWith({{600, 15.0}, {1200, 15.0}, {600, 0.0}});
    const ChartScale chart{2.0, 0.05}; // 4 px: 8 s, 0.2 psi
    EXPECT_EQ(e.SegmentAt(300, 7.5, chart), 1);
    EXPECT_EQ(e.SegmentAt(300, 8.0, chart), -1); // 8 s away reaches 7.7 psi, + 0.2
    EXPECT_EQ(e.SegmentAt(1000, 15.15, chart), 2);
    EXPECT_EQ(e.SegmentAt(2500, 15.0, chart), -1); // beyond the end
    EXPECT_EQ(e.HandleAt(605, 15.1, chart), 1);
    EXPECT_EQ(e.HandleAt(1795, 15.0, chart), 2);
    EXPECT_EQ(e.HandleAt(0, 0.0, chart), -1); // the origin is not a handle
    EXPECT_EQ(e.HandleAt(300, 7.5, chart), -1);
}

TEST(ProfileEditor, ZoomAndScrollWindow) {
    ProfileEditor e(kPsiScale, kVentLow);
    EXPECT_EQ(e.windowSeconds(), 1350); // 22.5 minutes at the starting zoom
    e.SetScrollPosition(3);
    EXPECT_EQ(e.windowStartSeconds(), 3 * 1350);
    e.ZoomIn();
    EXPECT_EQ(e.windowSeconds(), 675);
    EXPECT_EQ(e.windowStartSeconds(), 3 * 1350); // the left edge stays
    EXPECT_FALSE(e.canZoomIn());
    e.ZoomIn();
    EXPECT_EQ(e.state().ZoomFactor, 1);
    for (int k = 0; k < 10; ++k)
        e.ZoomOut();
    EXPECT_EQ(e.state().ZoomFactor, kMaxZoomFactor);
    EXPECT_EQ(e.state().ScrollPosition, 0);
    EXPECT_EQ(e.windowSeconds(), 86400);
    e.SetScrollPosition(500);
    EXPECT_EQ(e.state().ScrollPosition, kScrollRange);

    // Selecting (from the grid) or zooming brings a selected segment out of sight into view.
    ProfileEditor far = editorWith({{600, 15.0}, {7200, 15.0}, {600, 0.0}});
    far.Select(3); // starts at 7800 s, the sixth page of 1350 s
    EXPECT_EQ(far.state().ScrollPosition, 5);
    far.ZoomIn();
    EXPECT_EQ(far.windowStartSeconds(), 7425); // 11 pages of 675 s
    far.Select(1);
    EXPECT_EQ(far.state().ScrollPosition, 0);
}

TEST(ProfileEditor, RepeatScheduleSpeedsUpToNinetyMilliseconds) {
    const int expected[] = {250, 250, 250, 250, 250, 250, 225, 225, 225, 225, 225,
                            175, 175, 175, 175, 175, 130, 130, 130, 130, 130, 90};
    for (int done = 0; done < 22; ++done)
        EXPECT_EQ(RepeatIntervalMs(done), expected[done]) << done;
    EXPECT_EQ(RepeatIntervalMs(30), 90);
}

TEST(ProfileEditor, SaveChecksTheRunnableListAndAFailedSaveChangesNothing) {
    struct Case {
        std::vector<Seg> profile;
        const char* message; // nullptr: saves
    } cases[] = {
        {{{600, 15.0}}, "Profile must contain at least 2 segments!"},
        {{{600, 15.0}, {600, 5.0}}, "Last Segment must end with ambient pressure!"},
        {{{600, 0.0}, {600, 0.0}}, "The Last Segment cannot be a hold segment!"},
        {{{120, 15.0}, {600, 0.0}}, "The rate of segment 1 is outside the rate limits!"},
        {{{600, 15.0}, {0, 15.0}, {600, 0.00005}}, nullptr}, // a zero-length hold is fine
    };
    for (const Case& c : cases) {
        ProfileEditor e = editorWith(c.profile);
        const auto problem = e.CheckForSave();
        if (!c.message) {
            ASSERT_FALSE(problem) << problem->message;
            continue;
        }
        ASSERT_TRUE(problem) << c.message;
        EXPECT_EQ(problem->message, c.message);
    }

    ProfileEditor e = editorWith({{600, 15.0}, {600, 0.00005}});
    e.Select(1);
    e.IncTime();
    const ProfileSegmentList edited = e.list();
    const ProfileLists toStore = e.ListsForSave(); // what the database gets
    EXPECT_EQ(toStore.Main[2].EndPressure, 0.0);
    EXPECT_EQ(e.list(), edited); // until the database took it, nothing moves
    EXPECT_TRUE(e.Changed());
    e.Saved("Mine");
    EXPECT_EQ(e.name(), "Mine");
    EXPECT_FALSE(e.Changed());
    EXPECT_FALSE(e.canUndo());
    EXPECT_EQ(e.list()[2].EndPressure, 0.0);

    // The R/D list is checked only while it is edited; the main list always.
    ProfileEditor rd = editorWith({{600, 15.0}, {600, 0.0}});
    rd.SelectList(ProfileListKind::RD);
    ASSERT_TRUE(rd.CheckForSave());
    rd.AddSegment();
    EXPECT_TRUE(rd.canUndo());
    rd.SelectList(ProfileListKind::Main);
    EXPECT_FALSE(rd.canUndo()); // each list has its own history
    EXPECT_FALSE(rd.CheckForSave());
}

TEST(ProfileEditor, NewAndLoadCarryNameMaskAndChanged) {
    ProfileEditor e = editorWith({{600, 15.0}, {600, 0.0}});
    EXPECT_FALSE(e.Changed());
    EXPECT_EQ(e.maskAltitude(), -1);
    ProfileLists lists = e.lists();
    e.Load(lists, "Masks", 7);
    EXPECT_TRUE(e.maskEnabled());
    EXPECT_EQ(e.maskAltitude(), 7);
    e.setMask(false, 7);
    EXPECT_EQ(e.maskAltitude(), -1);

    e.NewProfile();
    EXPECT_EQ(e.name(), "Untitled");
    EXPECT_EQ(e.list().SegmentCount, 1);
    EXPECT_DOUBLE_EQ(e.list()[1].EndPressure, 15.0);
    EXPECT_FALSE(e.canUndo());
}
