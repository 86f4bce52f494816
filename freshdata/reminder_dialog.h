// The reminder dialog that offers to open the upgrades application, in its two forms: the
// ordinary reminder and the download reminder. Modal on the calling thread.
#pragma once

#include <cstdint>

namespace freshdata {

// Dialog 129 and the strings it uses.
inline constexpr int32_t kReminderDialogId = 129;
inline constexpr char kReminderTitle[] = "Freshline";
inline constexpr char kReminderText[] =
    "There are new upgrades available from QUORVEL for your computer. \nWould you like to run "
    "Freshline to view them now?";
inline constexpr char kExecutableNotFoundText[] = "The executable could not be found!";
inline constexpr char kDownloadReminderTitle[] = "Freshline Download Reminder";

// Buttons of the dialog.
inline constexpr int32_t kYesButton = 1;
inline constexpr int32_t kNoButton = 2;
inline constexpr int32_t kRemindMeButton = 1001;

// Shows the dialog and does what its answer asks. `ownerWindow` owns the warning shown when
// the upgrades application cannot be found.
void ShowReminderDialog(uint32_t ownerWindow, bool downloadReminder);

// Opens the upgrades application ("UI Launch Path" of the client key) with `parameters`;
// false when the path is not set.
bool OpenUpgradesApplication(const char* parameters);

}  // namespace freshdata
