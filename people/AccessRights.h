// The access-right word of a user and the ten right flags derived from it. The word is stored in
// UserInfo.AccessRight; bits 10 to 15 carry no meaning.
#pragma once

#include <cstdint>

namespace quorvel::people {

enum AccessRightBit : int {
    kOpenRunRight = 1,
    kEditorRight = 2,
    kIORight = 4,
    kCalibrationRight = 8,
    kPIDAlarmRight = 16,
    kUserRight = 32,
    kDeleteRight = 64,
    kPatientDataRight = 128,
    kPreviousRunsRight = 256,
    kBackupRight = 512,
};

// Every meaningful bit: the ten rights a user dialog can set.
constexpr int kAllRightBits = 1023;
// The word of a built-in account.
constexpr int kBuiltInAccessRights = 65535;
// The user ID of a built-in account.
constexpr std::int64_t kBuiltInUserId = -1;
// Nobody is logged in (a station no console has logged in to yet): every command is refused.
constexpr std::int64_t kNoUserId = -2;
// How a built-in account's name is shown and printed.
inline constexpr const char* kBuiltInUserName = "KMR Super User";

struct AccessFlags {
    bool OpenRunRight = false;
    bool EditorRight = false;
    bool IORight = false;
    bool CalibrationRight = false;
    bool PIDAlarmRight = false;
    bool UserRight = false;
    bool DeleteRight = false;
    bool PatientDataRight = false;
    bool PreviousRunsRight = false;
    bool BackupRight = false;

    // Calibration implies Input/Output: a holder of bit 3 alone still reaches the I/O tab.
    static AccessFlags FromWord(int word);
    // The bits a holder of these flags may grant or change in a user dialog (bit 2 included
    // when Input/Output is held through Calibration alone).
    int grantableBits() const;

    friend bool operator==(const AccessFlags&, const AccessFlags&) = default;
};

// The screens that follow the rights of the logged-in user (the main screen enables its
// actions, the configuration screen shows its tabs, ...).
class AccessRightsView {
public:
    virtual ~AccessRightsView() = default;
    virtual void ShowAccessRights(const AccessFlags& flags, std::int64_t currentUserId) = 0;
};

} // namespace quorvel::people
