// WindowRegistry: the listing of a host root's windows in <root>/run/windows, shared by every
// process of the root. One entry file per window, named by its handle in hex, written by the
// owner process atomically (a new entry is linked into place, a changed one renamed over the
// old), so readers never see a half-written entry. An entry whose process has ended (or is a
// different process that reuses the number, told apart by the start time) counts as absent
// and is removed by whoever notices; every removal is counted first (window_removal_count.h).
// Handles come from a counter file under flock, so they are unique on the root and never
// reused while the counter lasts. Stateless apart from the root path; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/msgloop/msgloop.h"
#include "platform/msgloop/window_entry.h"

namespace platform {

class WindowRegistry {
 public:
  explicit WindowRegistry(std::string root);

  // Creates the directory (owner only: the root's owner and the superuser list windows).
  bool EnsureDirectory() const;
  // A handle that no window of the root has had; 0 on failure.
  HWND AllocateHandle() const;
  // Lists a new window; false when the handle is taken or the entry cannot be written.
  bool Publish(HWND hwnd, const WindowEntry& entry) const;
  // Replaces the entry of a window of this process.
  bool Update(HWND hwnd, const WindowEntry& entry) const;
  void Remove(HWND hwnd) const;

  // The entry of a live window (a stale one is removed on the way).
  std::optional<WindowEntry> ReadLive(HWND hwnd) const;
  // Every live window, newest (highest handle) first.
  std::vector<std::pair<HWND, WindowEntry>> ListLive() const;

  // The root's foreground window as last recorded (not checked for life), 0 when none.
  HWND ReadForeground() const;
  bool WriteForeground(HWND hwnd) const;

  const std::string& Directory() const { return m_directory; }
  static std::string EntryName(HWND hwnd);

 private:
  // Counts the removal (window_removal_count.h), then unlinks the entry at `path`.
  void RemoveEntry(const std::string& path) const;
  // Writes `content` to a temporary file beside `name` and links (exclusive) or renames it.
  bool WriteAtomically(const std::string& name, const std::string& content, bool exclusive) const;

  std::string m_directory;
};

// The start time of a running process in clock ticks after boot (from /proc), or 0 when no
// such process runs; a process that has ended but is not yet reaped counts as ended.
uint64_t ProcessStartTime(uint32_t processId);
// The calling process's id and start time (read once).
uint32_t OwnProcessId();
uint64_t OwnProcessStartTime();

}  // namespace platform
