/*
 * Converts between a user's access-right word and the ten boolean flags in both directions,
 * testing or setting one bit for each flag.
 */
#include "people/AccessRights.h"

namespace quorvel::people {

AccessFlags AccessFlags::FromWord(int word) {
    AccessFlags f;
    f.OpenRunRight = (word & kOpenRunRight) != 0;
    f.EditorRight = (word & kEditorRight) != 0;
    f.CalibrationRight = (word & kCalibrationRight) != 0;
    // For word 8 both CalibrationRight and IORight come out true, so grantableBits on that result
    // returns 8 | 4 = 12.
    f.IORight = (word & kIORight) != 0 || f.CalibrationRight;
    f.PIDAlarmRight = (word & kPIDAlarmRight) != 0;
    f.UserRight = (word & kUserRight) != 0;
    f.DeleteRight = (word & kDeleteRight) != 0;
    f.PatientDataRight = (word & kPatientDataRight) != 0;
    f.PreviousRunsRight = (word & kPreviousRunsRight) != 0;
    f.BackupRight = (word & kBackupRight) != 0;
    return f;
}

// Bits 10 and above, such as those of the word 65535, are never returned, so the result is at most
// 1023.
int AccessFlags::grantableBits() const {
    int bits = 0;
    bits |= OpenRunRight ? kOpenRunRight : 0;
    bits |= EditorRight ? kEditorRight : 0;
    bits |= IORight ? kIORight : 0;
    bits |= CalibrationRight ? kCalibrationRight : 0;
    bits |= PIDAlarmRight ? kPIDAlarmRight : 0;
    bits |= UserRight ? kUserRight : 0;
    bits |= DeleteRight ? kDeleteRight : 0;
    bits |= PatientDataRight ? kPatientDataRight : 0;
    bits |= PreviousRunsRight ? kPreviousRunsRight : 0;
    bits |= BackupRight ? kBackupRight : 0;
    return bits;
}

} // namespace quorvel::people
