/*
 * Builds the built-in treatment profiles as main lists in ata and stores in the database those
 * whose names are not yet taken. Builder opens a blank list at the surface with the fixed flow,
 * and to and hold append segments one after another. done then clears the list's Changed flag
 * before handing the profile over. InstallBuiltinProfiles uses one save stamp for every profile it
 * stores.
 */
#include "profiles/BuiltinProfiles.h"

#include "common/Units.h"
#include "profiles/ProfileStore.h"

namespace quorvel::profiles {

namespace {

constexpr double kSurfaceAta = 1.0;
constexpr std::int16_t kFlow = 150;       // l/min
constexpr std::int32_t kPrintMinutes = 5; // minutes between progress entries

// The enum's bool values are assigned straight to a segment's Oxygen flag, so Air means false and
// Oxygen means true.
enum Gas : bool { Air = false, Oxygen = true };

struct Builder {
    BuiltinProfile profile;

    Builder(std::string name, std::string description)
        : profile{std::move(name), std::move(description), {}} {
        OpenBlankProfile(profile.lists, kSurfaceAta, kFlow);
    }
    Builder& to(double ata, int minutes, Gas gas) {
        ProfileSegment s;
        // Segments store their duration in seconds, so 10 minutes becomes 600.
        s.Duration = minutes * 60;
        s.EndPressure = ata;
        s.Oxygen = gas;
        s.FlowRate = kFlow;
        s.PrintInterval = kPrintMinutes;
        profile.lists.Main.append(s);
        return *this;
    }
    // A hold: the segment ends where the previous one did.
    Builder& hold(int minutes, Gas gas) {
        // For example, after .to(2.0, 10, Air), .hold(30, Oxygen) adds 30 minutes that start and
        // end at 2.0 ata.
        return to(profile.lists.Main.last().EndPressure, minutes, gas);
    }
    BuiltinProfile done() {
        // Clearing Changed makes a freshly built profile read as unchanged when it is opened or
        // stored.
        profile.lists.Main.Changed = false;
        return std::move(profile);
    }
};

// Each profile made here lasts 10 + 30 + 5 + 30 + 5 + 30 + 10 = 120 minutes, and only the pressure
// of the first descent differs.
BuiltinProfile hbo(const char* name, double ata) {
    return Builder(name, "HBO, 3 x 30 min oxygen with 5 min air breaks")
        .to(ata, 10, Air)
        .hold(30, Oxygen)
        .hold(5, Air)
        .hold(30, Oxygen)
        .hold(5, Air)
        .hold(30, Oxygen)
        .to(kSurfaceAta, 10, Oxygen)
        .done();
}

} // namespace

std::vector<BuiltinProfile> BuiltinProfiles() {
    std::vector<BuiltinProfile> out;
    out.push_back(hbo("HBO 2.0 ATA 90", 2.0));
    out.push_back(hbo("HBO 2.4 ATA 90", 2.4));
    out.push_back(Builder("CO 3.0/2.0", "Carbon monoxide: 3.0 ata, then 2.0 ata")
                      .to(3.0, 10, Air)
                      .hold(30, Oxygen)
                      .hold(5, Air)
                      .to(2.0, 5, Oxygen)
                      .hold(30, Oxygen)
                      .hold(5, Air)
                      .hold(30, Oxygen)
                      .to(kSurfaceAta, 10, Oxygen)
                      .done());
    // The usual 3-minute descent to 60 fsw is faster than the console's largest rate allows.
    const double fsw60 = ConvertPressure(kFsw, kAta, 60);
    // These convert the table's depths into ata, because the lists are kept in ata.
    const double fsw30 = ConvertPressure(kFsw, kAta, 30);
    out.push_back(Builder("USN Table 6", "US Navy Treatment Table 6, 60 and 30 fsw")
                      .to(fsw60, 6, Air)
                      .hold(20, Oxygen)
                      .hold(5, Air)
                      .hold(20, Oxygen)
                      .hold(5, Air)
                      .hold(20, Oxygen)
                      .hold(5, Air)
                      .to(fsw30, 30, Oxygen)
                      .hold(15, Air)
                      .hold(60, Oxygen)
                      .hold(15, Air)
                      .hold(60, Oxygen)
                      .to(kSurfaceAta, 30, Oxygen)
                      .done());
    out.push_back(Builder("Short Demo", "A few minutes at 1.5 ata, for trying the console")
                      .to(1.5, 2, Air)
                      .hold(2, Oxygen)
                      .hold(1, Air)
                      .hold(2, Oxygen)
                      .to(kSurfaceAta, 2, Oxygen)
                      .done());
    return out;
}

int InstallBuiltinProfiles(store::Database& db, const Clock& clock, std::int64_t userId) {
    const SaveStamp stamp = StampNow(clock, userId);
    int stored = 0;
    for (const BuiltinProfile& p : BuiltinProfiles()) {
        // A name that already exists is skipped and not overwritten, so a second install stores
        // nothing.
        if (FindProfileByName(db, p.name))
            continue;
        // The pressure unit is given as kAta because BuiltinProfiles builds every list in ata.
        SaveProfileToDatabase(db, p.name, p.description, p.lists, kAta, -1, stamp);
        ++stored;
    }
    // This is 0 when every built-in name was already present.
    return stored;
}

} // namespace quorvel::profiles
