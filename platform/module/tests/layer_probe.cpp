// A shared object that uses the platform layer and hides every symbol but its exports, the way
// freshdata.dll is built, for the tests that such an object shares the loading process's one
// copy of the layer.
#include <cstdint>

#include "platform/last_error.h"
#include "platform/msgloop/message_loop.h"
#include "platform/msgloop/msgloop.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

// The calling thread's last error, as the object sees it.
PROBE_EXPORT uint32_t ProbeLastError() { return platform::GetLastError(); }

// Posts `message` to the calling thread's own loop, as the object sees it; false when the
// object finds no loop on the thread.
PROBE_EXPORT bool ProbePostToThisThread(uint32_t message, uintptr_t wParam) {
  return platform::PostThreadMessage(platform::MessageLoop::CurrentThreadId(), message, wParam, 0);
}
