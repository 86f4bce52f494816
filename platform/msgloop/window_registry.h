// WindowRegistry: the listing of a host root's windows, read by every process of the root
// whatever its account. Each account lists its windows in its own directory
// <root>/users/<uid>/run/windows (paths.h), which only it can write and everyone reads, so
// no account can list, change or remove a window in another's name, and where a window is
// listed says whose it is. One entry file per window, named by its handle in hex, written by
// the owner process atomically (a new entry is linked into place, a changed one renamed over
// the old), so readers never see a half-written entry. An entry whose process has ended (or
// is a different process that reuses the number, told apart by the start time) counts as
// absent and is removed by whoever notices and may (its account or the superuser); every
// removal is counted first (window_removal_count.h, one count per listing). Handles are
// unique on the root and never reused while the counters last: each account keeps its last
// handle in its listing, and a new one follows the highest of all accounts' while the
// root's lock file run/windows.lock is held (flock, which a read-only descriptor can take).
// Stateless apart from the root path; thread-safe.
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

  // The listing of the account `accountId` under `root`.
  static std::string ListingDirectory(const std::string& root, uint32_t accountId);

  // Creates the calling account's listing (paths.h: OwnRunDirectory).
  bool EnsureDirectory() const;
  // A handle that no window of the root has had; 0 on failure.
  HWND AllocateHandle() const;
  // Lists a new window of this process; false when the handle is taken or the entry cannot be
  // written.
  bool Publish(HWND hwnd, const WindowEntry& entry) const;
  // Replaces the entry of a window of this process.
  bool Update(HWND hwnd, const WindowEntry& entry) const;
  void Remove(HWND hwnd) const;

  // The entry of a live window (a stale one is removed on the way).
  std::optional<WindowEntry> ReadLive(HWND hwnd) const;
  // Every live window, newest (highest handle) first.
  std::vector<std::pair<HWND, WindowEntry>> ListLive() const;

  // The root's foreground window as last recorded by any account (not checked for life), 0
  // when none.
  HWND ReadForeground() const;
  bool WriteForeground(HWND hwnd) const;

  // The calling account's listing.
  const std::string& Directory() const { return m_directory; }
  static std::string EntryName(HWND hwnd);

 private:
  // The listings to look in: the calling account's first, then every other account's.
  std::vector<std::pair<uint32_t, std::string>> Listings() const;
  std::optional<WindowEntry> ReadLiveIn(uint32_t accountId, const std::string& directory,
                                        HWND hwnd) const;
  // Counts the removal (window_removal_count.h), then unlinks the entry; nothing when the
  // count of the listing cannot be written (another account's).
  void RemoveEntry(const std::string& directory, HWND hwnd) const;
  // Writes `content` to a temporary file beside `name` and links (exclusive) or renames it.
  bool WriteAtomically(const std::string& name, const std::string& content, bool exclusive) const;

  std::string m_root;
  uint32_t m_accountId;
  std::string m_directory;
};

// The start time of a running process in clock ticks after boot (from /proc), or 0 when no
// such process runs; a process that has ended but is not yet reaped counts as ended.
uint64_t ProcessStartTime(uint32_t processId);
// The calling process's id and start time (read once).
uint32_t OwnProcessId();
uint64_t OwnProcessStartTime();

}  // namespace platform
