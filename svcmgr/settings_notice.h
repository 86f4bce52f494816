// The notice to the program outside the suite that owns the window titled "QuorDTNotifyWnd":
// message 1059 (wParam 0, lParam 0) tells it that update settings or notifications changed.
// What that program does with it is its own business. Any thread.
#pragma once

#include <cstdint>

namespace svcmgr {

inline constexpr char kSettingsWindowTitle[] = "QuorDTNotifyWnd";
inline constexpr uint32_t kSettingsChangedMessage = 1059;

// Posts the notice when such a window exists; true when it was posted.
bool PostSettingsChanged();

}  // namespace svcmgr
