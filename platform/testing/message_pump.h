// PumpMessagesUntil: for tests that wait for messages to windows of their own thread.
#pragma once

#include <chrono>
#include <functional>

namespace platform::testing {

// Only a hang guard: a healthy test needs a small fraction of it.
constexpr std::chrono::seconds kPumpGuard(60);

// Dispatches the calling thread's messages until `done` holds; false when `guard` passed
// first (a broken peer fails the test instead of hanging it).
bool PumpMessagesUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds guard = kPumpGuard);

}  // namespace platform::testing
