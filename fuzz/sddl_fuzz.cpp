// SDDL text from the outside: parsing never crashes, and what parses serializes to a text
// that parses back to the same descriptor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry/sddl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<platform::SecurityDescriptor> descriptor = platform::ParseSddl(text);
  if (descriptor) {
    const std::string canonical = platform::SerializeSddl(*descriptor);
    if (platform::ParseSddl(canonical) != descriptor) std::abort();
    platform::GrantedAccess(*descriptor, {"S-1-22-1-1000", "WD", "BU", "AU"});
    platform::InheritedDescriptor(*descriptor, "S-1-22-1-1000");
  }
  return 0;
}
