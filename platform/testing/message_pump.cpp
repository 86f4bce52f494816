/*
 * Checks `done` before each round and the deadline only when it is still false, so a condition
 * already true returns at once. Each round dispatches at most one message.
 */
#include "platform/testing/message_pump.h"

#include "platform/msgloop/msgloop.h"
#include "platform/win_codes.h"

namespace platform::testing {

bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds guard) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    if (WaitMessage(100) == WAIT_OBJECT_0 && PeekMessage(&msg, PM_REMOVE)) DispatchMessage(&msg);
  }
  return true;
}

}  // namespace platform::testing
