// Window listing entries are written by other processes: any bytes must parse or be refused
// without harm, and an accepted entry must come back the same through its own format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/msgloop/window_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<platform::WindowEntry> entry = platform::ParseWindowEntry(text);
  if (entry && platform::FormatWindowEntry(*entry) != text) std::abort();
  return 0;
}
