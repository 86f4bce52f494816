// The message with which settings_window_peer says that its window exists.
#pragma once

#include <cstdint>

#include "platform/win_codes.h"

namespace svcmgr::testing {

constexpr uint32_t kSettingsPeerReady = platform::WM_APP + 1;

}  // namespace svcmgr::testing
