// SplitCommandLine on any text, and JoinCommandLine as its inverse: joining the arguments of
// any split and splitting again gives the same arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/process/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> arguments = platform::SplitCommandLine(text);
  if (!text.empty() && arguments.empty()) std::abort();
  if (platform::SplitCommandLine(platform::JoinCommandLine(arguments)) != arguments) std::abort();
  // Arguments after the first, each quoted alone, read back unchanged.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::vector<std::string> single =
        platform::SplitCommandLine("p " + platform::QuoteArgument(arguments[i]));
    if (single.size() != 2 || single[1] != arguments[i]) std::abort();
  }
  return 0;
}
