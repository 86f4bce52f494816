/*
 * Turns the argument text into StartupOptions by lower-casing it and testing for substrings.
 * "show" takes precedence over "hide", and "unregserver" sets both server flags because it
 * contains "regserver".
 */
#include "engine/startup_options.h"

#include <string>

#include "platform/paths/paths.h"

namespace engine {

StartupOptions ParseStartupOptions(std::string_view arguments) {
  const std::string words = platform::ToLowerAscii(arguments);
  auto holds = [&words](const char* word) { return words.find(word) != std::string::npos; };
  StartupOptions options;
  if (holds("show")) {
    options.show = true;
  } else if (holds("hide")) {
    options.show = false;
  }
  options.regServer = holds("regserver");
  options.unregServer = holds("unregserver");
  return options;
}

}  // namespace engine
