// The in-memory segment lists of a profile, as the editor, the open/save dialogs and the previews
// hold them. A list is a fixed block of 1001 records so that the editor's undo history can copy a
// whole list at once; record 0 is the origin that gives segment 1 its start pressure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::profiles {

constexpr int kMaxSegments = 1000;

// One segment; pressures in the display unit. The established field names are kept.
struct ProfileSegment {
    std::int32_t Duration = 0; // seconds
    double EndPressure = 0;
    bool Curve = false;
    bool Oxygen = false;
    bool PauseAtEnd = false;
    std::int16_t FlowRate = 0;      // litres per minute (main list only)
    std::int32_t PrintInterval = 0; // whole minutes here; seconds in the database

    friend bool operator==(const ProfileSegment&, const ProfileSegment&) = default;
};

// The main list is what a run executes; the R/D list is stored and edited but never run.
enum class ProfileListKind { Main, RD };

class ProfileSegmentList {
public:
    explicit ProfileSegmentList(ProfileListKind kind = ProfileListKind::Main) : kind_(kind) {}

    ProfileListKind kind() const { return kind_; }

    // Back to the cleared state: no segments, every record at the bottom of the scale with duration
    // 0; in the main list every record also gets `ventLow` l/min, a print interval of 1 minute and
    // oxygen. `Changed` becomes false.
    void clear(double bottom, int ventLow);

    // Appends a segment; false (and nothing changes) when the list already holds kMaxSegments.
    bool append(const ProfileSegment& segment);

    // Record i: 0 is the origin, 1..SegmentCount the segments. Indexes outside 0..kMaxSegments
    // throw std::out_of_range.
    const ProfileSegment& operator[](int i) const { return Segments[checked(i)]; }
    ProfileSegment& operator[](int i) { return Segments[checked(i)]; }
    const ProfileSegment& last() const { return Segments[static_cast<std::size_t>(SegmentCount)]; }

    bool Changed = false;
    int SegmentCount = 0;
    std::array<ProfileSegment, kMaxSegments + 1> Segments{};

    friend bool operator==(const ProfileSegmentList&, const ProfileSegmentList&) = default;

private:
    static std::size_t checked(int i);
    ProfileListKind kind_;
};

// Both lists of one profile.
struct ProfileLists {
    ProfileSegmentList Main{ProfileListKind::Main};
    ProfileSegmentList RD{ProfileListKind::RD};
};

// Clears both lists (a new, empty profile).
void OpenBlankProfile(ProfileLists& lists, double bottom, int ventLow);

// Messages of the list operations, in the system's own words (the screens translate them).
constexpr const char* kProfileErrorTitle = "Profile Error";
// Shown with kMaxSegments and "!" appended directly, no blank between.
constexpr const char* kTooManySegmentsText = "Number of Segments can not be larger than";

struct ProfileProblem {
    std::string title; // "Profile Error"
    std::string message;
};

// The checks before a profile may be stored, in order; the first failure is returned:
// at least 2 segments, the last ends at the bottom of the scale, the last is not a hold.
std::optional<ProfileProblem> CheckProfileForSaving(const ProfileSegmentList& list, double bottom);

// After the checks pass: the last segment ends exactly at the bottom of the scale.
void EndLastSegmentAtBottom(ProfileSegmentList& list, double bottom);

} // namespace quorvel::profiles
