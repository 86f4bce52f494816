/*
 * Keeps a file-per-window listing of the windows of a host root, with one directory per account
 * under that account's directory, which processes of every account can read. Handles come from a
 * per-account counter file and are taken under a lock, so no two processes take the same number.
 * Entries are written to a temporary file and then linked or renamed into place, so a reader sees
 * either no entry or a whole one. Reads check that the entry's owner process still runs with the
 * recorded start time, and drop the entries of owners that ended, counting each removal before the
 * unlink.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>

#include "platform/msgloop/window_registry.h"
#include "platform/msgloop/window_removal_count.h"
#include "platform/paths/paths.h"

namespace platform {
namespace {

// Handles start high enough to stay clear of the small numbers callers use as markers.
constexpr HWND kFirstHandle = 0x00010000;
// Past this handle NextHandle wraps back to kFirstHandle, so every handle fits the eight hex
// digits of an entry name.
constexpr HWND kLastHandle = 0xFFFFFFF0;
// Upper bound on an entry file's size; ReadLiveIn treats a larger file as unreadable.
constexpr size_t kMaxEntrySize = 128 + 2 * kMaxWindowTextLength;
// These names start with a dot and are not eight characters long, so ParseEntryName never takes
// them for window entries.
constexpr const char* kCounterName = ".next";
constexpr const char* kForegroundName = ".foreground";

// Reads a whole small file; nullopt when it cannot be read or exceeds `limit`.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Starts as an empty string, so an empty file yields "" rather than nullopt; a read error or
  // growth past limit resets it.
  std::optional<std::string> content = std::string();
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) break;
    if (got < 0 || content->size() + static_cast<size_t>(got) > limit) {
      content.reset();
      break;
    }
    content->append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return content;
}

// Loops over partial writes and retries EINTR; false on any other error or on a write of zero
// bytes.
bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    content.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// A handle from its entry name: exactly eight hex digits.
std::optional<HWND> ParseEntryName(std::string_view name) {
  // Rejecting every length but eight also skips the dot files: the counter, the removal count, the
  // foreground record and temporary files.
  if (name.size() != 8) return std::nullopt;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value, 16);
  // The whole name must be hex and nonzero: "00010000" gives 0x10000, while "0001000g" and
  // "00000000" give nullopt.
  if (error != std::errc() || end != name.data() + name.size() || value == 0) return std::nullopt;
  return value;
}

// Example: previous 0 (no counter yet) gives 0x00010000, 0x00010005 gives 0x00010006, and
// 0xFFFFFFF0 wraps to 0x00010000.
HWND NextHandle(HWND previous) {
  return (previous < kFirstHandle || previous >= kLastHandle) ? kFirstHandle : previous + 1;
}

}  // namespace

// Returns 0 when pid is 0, when the stat file cannot be read or parsed, or when the process is a
// zombie or dead. ReadLiveIn compares the result with the recorded start to tell a live owner from
// an ended or reused pid.
uint64_t ProcessStartTime(uint32_t processId) {
  if (processId == 0) return 0;
  std::optional<std::string> stat =
      ReadSmallFile("/proc/" + std::to_string(processId) + "/stat", 4096);
  if (!stat) return 0;
  // The command name may hold blanks and parentheses: the fields start after the last ')'.
  const size_t nameEnd = stat->rfind(')');
  if (nameEnd == std::string::npos) return 0;
  std::string_view rest = std::string_view(*stat).substr(nameEnd + 1);
  // Fields after the name: state (3rd field of the line) ... start time (22nd).
  constexpr int kStartTimeIndex = 22 - 3;
  // Each pass skips blanks and takes one field: index 0 is the state, index 19 the start time.
  for (int index = 0; index <= kStartTimeIndex; ++index) {
    const size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return 0;
    rest.remove_prefix(begin);
    const size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view field = rest.substr(0, end);
    if (index == 0 && (field == "Z" || field == "X" || field == "x")) return 0;
    if (index == kStartTimeIndex) {
      uint64_t start = 0;
      auto [last, error] = std::from_chars(field.data(), field.data() + field.size(), start);
      return (error == std::errc() && last == field.data() + field.size()) ? start : 0;
    }
    rest.remove_prefix(end);
  }
  return 0;
}

uint32_t OwnProcessId() { return static_cast<uint32_t>(::getpid()); }

uint64_t OwnProcessStartTime() {
  // Fixed for the life of the process; a function-local static, initialised thread-safely.
  static const uint64_t start = ProcessStartTime(OwnProcessId());
  return start;
}

WindowRegistry::WindowRegistry(std::string root)
    : m_root(std::move(root)),
      m_accountId(static_cast<uint32_t>(::geteuid())),
      m_directory(ListingDirectory(m_root, m_accountId)) {}

std::string WindowRegistry::ListingDirectory(const std::string& root, uint32_t accountId) {
  return AccountDirectory(root, accountId) + "/run/windows";
}

// The caller's own listing comes first, then the other accounts' in ascending order, so lookups
// that stop at the first hit prefer this account's entries.
std::vector<std::pair<uint32_t, std::string>> WindowRegistry::Listings() const {
  std::vector<std::pair<uint32_t, std::string>> listings = {{m_accountId, m_directory}};
  for (uint32_t account : AccountsWithDirectories(m_root)) {
    if (account != m_accountId) listings.emplace_back(account, ListingDirectory(m_root, account));
  }
  return listings;
}

// Zero-padded lower-case hex: 0x10000 converts to "10000", gets three leading zeros and becomes
// "00010000".
std::string WindowRegistry::EntryName(HWND hwnd) {
  char digits[8];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, hwnd, 16);
  std::string name(8 - static_cast<size_t>(end - digits), '0');
  name.append(digits, end);
  return name;
}

// True when this account's run/windows directory exists or could be made; every write below goes
// into it.
bool WindowRegistry::EnsureDirectory() const { return !OwnRunDirectory(m_root, "windows").empty(); }

HWND WindowRegistry::AllocateHandle() const {
  // The root's lock keeps two accounts from taking the same next handle; without one (a root
  // not laid out) only this account's processes are kept apart, by the counter's own lock.
  const std::string lockPath = m_root + "/run/windows.lock";
  int rootLock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (rootLock < 0) rootLock = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  const int fd =
      ::open((m_directory + "/" + kCounterName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  HWND handle = 0;
  if (fd >= 0 && (rootLock < 0 || ::flock(rootLock, LOCK_EX) == 0) && ::flock(fd, LOCK_EX) == 0) {
    HWND highest = 0;
    // The new handle is one past the highest counter of any account, which keeps handles distinct
    // across the accounts' listings; an unreadable or malformed counter counts as 0.
    for (const auto& [account, directory] : Listings()) {
      if (std::optional<std::string> text = ReadSmallFile(directory + "/" + kCounterName, 16)) {
        highest = std::max(highest, ParseEntryName(*text).value_or(0));
      }
    }
    handle = NextHandle(highest);
    const std::string next = EntryName(handle);
    // The counter is overwritten in place with the handle just taken; a short or failed write
    // makes the call return 0.
    if (::pwrite(fd, next.data(), next.size(), 0) != static_cast<ssize_t>(next.size())) handle = 0;
  }
  if (fd >= 0) ::close(fd);  // releases the locks
  if (rootLock >= 0) ::close(rootLock);
  return handle;
}

bool WindowRegistry::WriteAtomically(const std::string& name, const std::string& content,
                                     bool exclusive) const {
  // The thread id keeps concurrent writers in this process off each other's temporary file; the
  // leading dot keeps it out of ParseEntryName's reach.
  const std::string temporary =
      m_directory + "/." + name + "." + std::to_string(::gettid()) + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, content);
  ::close(fd);
  const std::string target = m_directory + "/" + name;
  bool placed = false;
  if (written) {
    // link fails when the target already exists, so an exclusive write never replaces an entry;
    // rename replaces it atomically.
    placed = exclusive ? ::link(temporary.c_str(), target.c_str()) == 0
                       : ::rename(temporary.c_str(), target.c_str()) == 0;
  }
  // After a successful link both names point to the file, so the temporary name is dropped; after
  // a rename it is already gone.
  if (exclusive || !placed) ::unlink(temporary.c_str());
  return placed;
}

// Fails when this account already lists an entry for hwnd.
bool WindowRegistry::Publish(HWND hwnd, const WindowEntry& entry) const {
  return WriteAtomically(EntryName(hwnd), FormatWindowEntry(entry), true);
}

bool WindowRegistry::Update(HWND hwnd, const WindowEntry& entry) const {
  return WriteAtomically(EntryName(hwnd), FormatWindowEntry(entry), false);
}

void WindowRegistry::Remove(HWND hwnd) const { RemoveEntry(m_directory, hwnd); }

void WindowRegistry::RemoveEntry(const std::string& directory, HWND hwnd) const {
  // Counted first: a sender that sees the old count may still take the window as listed.
  std::unique_ptr<WindowRemovalCount> removals = WindowRemovalCount::Open(directory);
  // Without a writable count the entry stays, as CountRemoval requires.
  if (!removals || !removals->CountRemoval()) return;
  ::unlink((directory + "/" + EntryName(hwnd)).c_str());
}

std::optional<WindowEntry> WindowRegistry::ReadLiveIn(uint32_t accountId,
                                                      const std::string& directory,
                                                      HWND hwnd) const {
  std::optional<std::string> text = ReadSmallFile(directory + "/" + EntryName(hwnd), kMaxEntrySize);
  if (!text) return std::nullopt;
  std::optional<WindowEntry> entry = ParseWindowEntry(*text);
  if (!entry) return std::nullopt;
  // A mismatch covers an ended owner (start time 0) and a pid now used by another process (a
  // different start time).
  if (ProcessStartTime(entry->processId) != entry->processStart) {
    // The owner has ended without removing its windows (killed): nobody else writes this
    // entry any more, so it is safe to remove.
    RemoveEntry(directory, hwnd);
    return std::nullopt;
  }
  // The account comes from the listing the entry was found in, not from the file.
  entry->accountId = accountId;
  return entry;
}

std::optional<WindowEntry> WindowRegistry::ReadLive(HWND hwnd) const {
  for (const auto& [account, directory] : Listings()) {
    if (std::optional<WindowEntry> entry = ReadLiveIn(account, directory, hwnd)) return entry;
  }
  return std::nullopt;
}

std::vector<std::pair<HWND, WindowEntry>> WindowRegistry::ListLive() const {
  std::vector<std::pair<HWND, WindowEntry>> windows;
  for (const auto& [account, directory] : Listings()) {
    std::vector<HWND> handles;
    // All names are gathered and the directory is closed before any entry is read, because
    // ReadLiveIn may unlink entries.
    if (DIR* dir = ::opendir(directory.c_str())) {
      while (dirent* item = ::readdir(dir)) {
        if (std::optional<HWND> hwnd = ParseEntryName(item->d_name)) handles.push_back(*hwnd);
      }
      ::closedir(dir);
    }
    for (HWND hwnd : handles) {
      if (std::optional<WindowEntry> entry = ReadLiveIn(account, directory, hwnd)) {
        windows.emplace_back(hwnd, *entry);
      }
    }
  }
  // Higher handles come first, across all accounts.
  std::sort(windows.begin(), windows.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  return windows;
}

HWND WindowRegistry::ReadForeground() const {
  // Each account records its own; the latest record is the root's foreground window.
  HWND foreground = 0;
  timespec latest{};
  for (const auto& [account, directory] : Listings()) {
    const std::string path = directory + "/" + kForegroundName;
    struct stat info;
    std::optional<std::string> text = ReadSmallFile(path, 16);
    // A record that cannot be read or stat'ed is skipped.
    if (!text || ::stat(path.c_str(), &info) != 0) continue;
    const timespec written = info.st_mtim;
    // Replaces the choice while it is still 0, or when this record's modification time is strictly
    // newer; on equal times the earlier listing keeps it, with this account's listing first.
    if (foreground == 0 || written.tv_sec > latest.tv_sec ||
        (written.tv_sec == latest.tv_sec && written.tv_nsec > latest.tv_nsec)) {
      foreground = ParseEntryName(*text).value_or(0);
      latest = written;
    }
  }
  return foreground;
}

bool WindowRegistry::WriteForeground(HWND hwnd) const {
  // Replaced by rename, so a reader in another account always sees a whole handle.
  return WriteAtomically(kForegroundName, EntryName(hwnd), false);
}

}  // namespace platform
