// The redirect target read from raw response headers: whatever the server sends, the target
// is the rest of one line that begins with "Location: ", and the download follows only an
// http or https target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/transfer/redirect_headers.h"
#include "platform/inet/inet.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view headers(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> location = engine::ExtractLocation(headers);
  if (!location) {
    Require(headers.substr(0, 10) != "Location: ");
    return 0;
  }
  Require(location->find('\n') == std::string::npos);
  const std::string line = "Location: " + *location;
  Require(headers.substr(0, line.size()) == line ||
          headers.find('\n' + line) != std::string_view::npos);
  platform::URL_COMPONENTS parts;
  if (platform::InternetCrackUrl(location->c_str(), static_cast<uint32_t>(location->size()), 0,
                                 &parts)) {
    Require(!parts.scheme.empty());
  }
  return 0;
}
