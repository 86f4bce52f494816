// ParseShellLink on any text; a link it accepts is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/shell/shell_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::Result<platform::ShellLink> link = platform::ParseShellLink(text);
  if (!link) return 0;
  platform::Result<std::string> written = platform::FormatShellLink(*link);
  if (!written) std::abort();
  platform::Result<platform::ShellLink> again = platform::ParseShellLink(*written);
  if (!again || !(*again == *link)) std::abort();
  return 0;
}
