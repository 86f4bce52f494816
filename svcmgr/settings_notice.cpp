/*
 * Finds the window by its title only, of any class, and posts the notice. Returns false when there
 * is no such window or the post fails.
 */
#include "svcmgr/settings_notice.h"

#include "platform/msgloop/msgloop.h"

namespace svcmgr {

bool PostSettingsChanged() {
  const platform::HWND window = platform::FindWindow(nullptr, kSettingsWindowTitle);
  return window != 0 && platform::PostMessage(window, kSettingsChangedMessage, 0, 0);
}

}  // namespace svcmgr
