/*
 * Builds and shows the reminder dialog, then acts on its answer. ShowReminderDialog gets its
 * request from ReminderRequest, whose button set depends on the stored remind method, and shows
 * the request modally. "Remind me" turns reminders on. "Yes" opens the upgrades application, and
 * warns under the dialog's own title when no launch path is stored. Any other answer does nothing.
 */
#include "freshdata/reminder_dialog.h"

#include <optional>
#include <string>

#include "freshdata/fresh_registry.h"
#include "platform/shell/shell_execute.h"
#include "platform/ui/ui.h"
#include "platform/win_codes.h"
#include "svcmgr/registry_layout.h"
#include "svcmgr/settings_words.h"

namespace freshdata {
namespace {

// True when the client key's remind method equals the none word, and also when the value is
// absent, because value_or substitutes the none word.
bool RemindersOff() {
  return ReadRegistryString(FreshlineClientKeyPath(), svcmgr::kRemindMethodValue)
             .value_or(svcmgr::kNoneWord) == svcmgr::kNoneWord;
}

platform::DialogRequest ReminderRequest(bool downloadReminder) {
  platform::DialogRequest request;
  request.id = kReminderDialogId;
  request.title = downloadReminder ? kDownloadReminderTitle : kReminderTitle;
  request.texts = {{"1000", kReminderText}};
  request.buttons = {{kYesButton, "Yes"}, {kNoButton, "No"}};
  request.defaultButton = kYesButton;
  // The ordinary reminder offers "Remind me" beside the two while reminders are off; a missing
  // method counts as off here. Otherwise the two stand alone in the middle.
  if (!downloadReminder && RemindersOff()) {
    request.buttons.push_back({kRemindMeButton, "Remind me"});
  } else {
    request.buttonRow = platform::DialogButtonRow::kCentred;
  }
  return request;
}

// Stores the system-tray method and sets the services key's poll-for-remind DWORD to 1. After this
// RemindersOff is false, so later ordinary reminders no longer offer "Remind me".
void TurnRemindersOn() {
  WriteRegistryString(FreshlineClientKeyPath(), svcmgr::kRemindMethodValue,
                      svcmgr::kSystemTrayWord);
  WriteRegistryDword(svcmgr::kServicesKeyPath, svcmgr::kPollForRemindValue, 1);
}

}  // namespace

bool OpenUpgradesApplication(const char* parameters) {
  const std::optional<std::string> path =
      ReadRegistryString(FreshlineClientKeyPath(), svcmgr::kUiLaunchPathValue);
  // Without a stored launch path nothing is started, and ShowReminderDialog shows the not-found
  // warning instead.
  if (!path) return false;
  // The result of ShellExecute is not checked, so once a path is stored the call counts as opened.
  platform::ShellExecute(0, "open", path->c_str(), parameters, nullptr, platform::SW_SHOWNORMAL);
  return true;
}

void ShowReminderDialog(uint32_t ownerWindow, bool downloadReminder) {
  const platform::DialogRequest request = ReminderRequest(downloadReminder);
  const platform::DialogResult result = platform::ShowDialog(request);
  if (result.button == kRemindMeButton) {
    TurnRemindersOn();
  } else if (result.button == kYesButton && !OpenUpgradesApplication(nullptr)) {
    // The warning reuses the request's title, so after the download reminder it carries that
    // reminder's title.
    platform::MessageBox(ownerWindow, kExecutableNotFoundText, request.title,
                         platform::MB_OK | platform::MB_ICONWARNING | platform::MB_TOPMOST);
  }
}

}  // namespace freshdata
