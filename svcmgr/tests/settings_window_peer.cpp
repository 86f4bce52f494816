// A stand-in for the outside program that owns the window titled "QuorDTNotifyWnd": it
// creates a window with the title it is given and hands every message from WM_USER up back
// to the test's window unchanged, so the test sees what reached it.
//   settings_window_peer <report window> <title>
// It tells the test that its window exists with kSettingsPeerReady (wParam: the window) and
// runs until it is killed.
#include "svcmgr/tests/settings_window_peer.h"

#include <charconv>
#include <cstring>
#include <string>

#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/msgloop.h"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  platform::HWND report = 0;
  std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), report);
  const platform::HWND window = platform::CreateWindow(
      "SettingsWindowPeer", argv[2], false,
      [report](platform::HWND hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        if (message >= platform::WM_USER) platform::PostMessage(report, message, wParam, lParam);
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
      });
  if (window == 0 ||
      !platform::PostMessage(report, svcmgr::testing::kSettingsPeerReady, window, 0)) {
    return 3;
  }
  return platform::MessageLoop::Current().Run();
}
