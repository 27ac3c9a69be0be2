/*
 * Holds the list operations and the checks before a profile is stored. Records live in a fixed
 * array where record 0 is the origin and segments occupy 1..SegmentCount. Callers clear a list,
 * append segments, then run CheckProfileForSaving and EndLastSegmentAtBottom before storing.
 */
#include "profiles/ProfileSegmentList.h"

#include "profiles/SegmentMath.h"

#include <stdexcept>

namespace quorvel::profiles {

std::size_t ProfileSegmentList::checked(int i) {
    // Indexes 1..kMaxSegments are accepted even beyond SegmentCount, so reading an unused record
    // returns its cleared contents rather than throwing.
    if (i < 0 || i > kMaxSegments)
        throw std::out_of_range("segment index " + std::to_string(i));
    return static_cast<std::size_t>(i);
}

void ProfileSegmentList::clear(double bottom, int ventLow) {
    ProfileSegment blank;
    blank.EndPressure = bottom;
    if (kind_ == ProfileListKind::Main) {
        blank.FlowRate = static_cast<std::int16_t>(ventLow);
        blank.PrintInterval = 1;
        blank.Oxygen = true;
    }
    // The origin and every unused record get the blank too, so record 0 starts at the bottom and
    // later appends overwrite already-cleared records.
    Segments.fill(blank);
    SegmentCount = 0;
    Changed = false;
}

bool ProfileSegmentList::append(const ProfileSegment& segment) {
    if (SegmentCount >= kMaxSegments)
        return false;
    // The count is raised before the write, so the first segment lands in record 1 and record 0 is
    // never overwritten.
    ++SegmentCount;
    Segments[static_cast<std::size_t>(SegmentCount)] = segment;
    Changed = true;
    return true;
}

void OpenBlankProfile(ProfileLists& lists, double bottom, int ventLow) {
    lists.Main.clear(bottom, ventLow);
    lists.RD.clear(bottom, ventLow);
}

std::optional<ProfileProblem> CheckProfileForSaving(const ProfileSegmentList& list, double bottom) {
    if (list.SegmentCount < 2)
        return ProfileProblem{kProfileErrorTitle, "Profile must contain at least 2 segments!"};
    const int n = list.SegmentCount;
    if (!SameValue(list[n].EndPressure, bottom))
        return ProfileProblem{kProfileErrorTitle, "Last Segment must end with ambient pressure!"};
    // The first check guarantees n ≥ 2, so n - 1 is a real segment and not the origin.
    if (SameValue(list[n - 1].EndPressure, list[n].EndPressure))
        return ProfileProblem{kProfileErrorTitle, "The Last Segment cannot be a hold segment!"};
    return std::nullopt;
}

void EndLastSegmentAtBottom(ProfileSegmentList& list, double bottom) {
    // The guard keeps an empty list from moving the origin record 0.
    if (list.SegmentCount >= 1)
        list[list.SegmentCount].EndPressure = bottom;
}

} // namespace quorvel::profiles
