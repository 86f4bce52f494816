// The version reader (PE resources and ELF notes) on arbitrary file contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/version/file_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::Result<platform::FileVersion> version =
      platform::ParseFileVersion(std::span<const uint8_t>(data, size));
  // A version is found only in bytes that can hold one: at least the PE or ELF headers.
  if (version.ok() && size < 64) std::abort();
  return 0;
}
