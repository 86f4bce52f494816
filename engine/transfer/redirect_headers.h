// The target of an HTTP redirect, read from the raw response headers (the status line and
// the header lines, each ending in CR LF). Pure function, thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The rest of the first header line that begins with "Location: " (exact case, as the
// engine's servers write it), without its line end; nullopt when no line begins so.
std::optional<std::string> ExtractLocation(std::string_view rawHeaders);

}  // namespace engine
