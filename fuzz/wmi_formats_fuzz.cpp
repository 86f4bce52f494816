// The WQL query and firmware date parsers on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/wmi/wmi_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A class name found must be non-empty and no longer than the whole query text.
  if (std::optional<std::string> className = platform::ParseWqlSelectAll(text)) {
    if (className->empty() || className->size() > size) std::abort();
  }
  if (std::optional<std::string> date = platform::WmiDateFromDmiDate(text)) {
    // A converted firmware date must be exactly 25 characters, whatever the input.
    if (date->size() != 25) std::abort();
  }
  return 0;
}
