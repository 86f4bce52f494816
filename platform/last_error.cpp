#include "platform/last_error.h"

namespace platform {
namespace {

// One value per thread, so no lock: each thread only ever touches its own.
thread_local uint32_t t_lastError = 0;

}  // namespace

uint32_t GetLastError() { return t_lastError; }

void SetLastError(uint32_t error) { t_lastError = error; }

}  // namespace platform
