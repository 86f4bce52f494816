// The engine's command-line words. The arguments (without the program's path) are
// lower-cased and searched for substrings, so a slash or dash before a word, or capital
// letters, make no difference; "unregserver" also holds "regserver", so callers test it
// first. Plain function, any thread.
#pragma once

#include <optional>
#include <string_view>

namespace engine {

struct StartupOptions {
  std::optional<bool> show;  // "show" (wins) or "hide"; none: the stored "fShow" decides
  bool regServer = false;
  bool unregServer = false;
};

StartupOptions ParseStartupOptions(std::string_view arguments);

}  // namespace engine
