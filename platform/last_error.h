// The calling thread's last error, the way Windows keeps it: a layer function that fails sets
// a Windows error code (win_codes.h and the facility headers) and returns false or null; the
// caller reads the code with GetLastError before its next layer call.
//
// The value lives in the platform library, not in this header, so a shared object that hides
// its own symbols (freshdata.dll) reads the same value as the layer that set it.
#pragma once

#include <cstdint>

namespace platform {

uint32_t GetLastError();
void SetLastError(uint32_t error);

}  // namespace platform
