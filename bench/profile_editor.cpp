// What one press and one pointer move cost the profile editor on the largest profile: the edit
// with its rate rule and undo step, then the chart series and grid rows the screen redraws from.
// A step or a drag move has to stay well inside a 16 ms frame.
#include "common/Units.h"
#include "profiles/ProfileEditor.h"

#include <benchmark/benchmark.h>

using namespace quorvel;
using namespace quorvel::profiles;

namespace {

// 1000 curved ten-minute segments between 5 and 15 psi, the curves being the costly part to draw.
ProfileEditor largestProfile() {
    const DisplayScale scale = MakeDisplayScale(kPsi, 0.0, 30.0);
    ProfileEditor editor(scale, 90);
    ProfileLists lists;
    OpenBlankProfile(lists, scale.bottom, 90);
    for (int i = 1; i <= kMaxSegments; ++i) {
        ProfileSegment s;
        s.Duration = 600;
        s.EndPressure = i == kMaxSegments ? 0.0 : (i % 2 ? 15.0 : 5.0);
        s.Curve = true;
        s.Oxygen = i % 3 != 0;
        s.FlowRate = 150;
        s.PrintInterval = 5;
        lists.Main.append(s);
    }
    editor.Load(lists, "Largest", -1);
    editor.Select(kMaxSegments / 2);
    return editor;
}

void redraw(const ProfileEditor& editor) {
    EditorChart chart = editor.Chart();
    benchmark::DoNotOptimize(chart.profile.line.data());
    auto rows = editor.GridRows();
    benchmark::DoNotOptimize(rows.data());
}

} // namespace

static void StepMiddleSegment(benchmark::State& state) {
    ProfileEditor editor = largestProfile();
    bool up = true;
    for (auto _ : state) {
        up ? editor.IncPressure() : editor.DecPressure();
        up = !up;
        redraw(editor);
    }
}
BENCHMARK(StepMiddleSegment)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

static void DragMoveMiddleSegment(benchmark::State& state) {
    ProfileEditor editor = largestProfile();
    const auto start = static_cast<double>(SegmentStartTime(editor.list(), editor.selected()));
    editor.BeginDrag();
    int k = 0;
    for (auto _ : state) {
        editor.DragTo(start + 300 + (k % 2) * 300, 8.0 + (k % 5));
        ++k;
        redraw(editor);
    }
    editor.EndDrag();
}
BENCHMARK(DragMoveMiddleSegment)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
