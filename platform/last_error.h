// The calling thread's last error, the way Windows keeps it: a layer function that fails sets
// a Windows error code (win_codes.h and the facility headers) and returns false or null; the
// caller reads the code with GetLastError before its next layer call.
#pragma once

#include <cstdint>

namespace platform {

namespace detail {
// One value per thread, so no lock: each thread only ever touches its own.
inline thread_local uint32_t t_lastError = 0;
}  // namespace detail

inline uint32_t GetLastError() { return detail::t_lastError; }
inline void SetLastError(uint32_t error) { detail::t_lastError = error; }

}  // namespace platform
