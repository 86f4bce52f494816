// WindowEntry: what the listing of the root's windows says about one window, and the text
// form of its entry file. Entries are written by the window's owner process and read by
// every process of the root, so reading treats the text as outside input: anything
// malformed is no entry at all. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct WindowEntry {
  uint32_t processId = 0;
  uint64_t processStart = 0;  // the owner's start time (clock ticks after boot, from /proc)
  uint32_t threadId = 0;      // the owner thread, whose socket receives the window's messages
  bool visible = false;
  bool minimized = false;
  std::string className;
  std::string title;
  // The account whose listing holds the entry: the owner process's user. Said by where the
  // entry is listed, not by its text.
  uint32_t accountId = 0;
};

// Class names and titles are listed up to this length (CreateWindow refuses a longer class
// name; a longer title is cut).
constexpr size_t kMaxWindowTextLength = 32768;

// "FLW1 <pid> <start> <tid> <visible> <minimized> <class length> <title length>\n" followed
// by the class name and the title, byte for byte (either may hold any byte).
std::string FormatWindowEntry(const WindowEntry& entry);
std::optional<WindowEntry> ParseWindowEntry(std::string_view text);

}  // namespace platform
