/*
 * Computes the host root and the paths beneath it, and lays out the machine's and the accounts'
 * directories with their owners and modes. HostRoot is read afresh on each call, and most helpers
 * build on it. MachineOrOwn falls back to the account's own directory when the machine's is not
 * writable. ToHostPath maps drive-letter paths into the root, and ResolvePath then matches each
 * missing component ignoring ASCII case.
 */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/identity/identity.h"
#include "platform/paths/paths.h"

namespace platform {
namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Keeps a lone "/": "/a/b//" becomes "/a/b" and "//" becomes "/".
std::string StripTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Uses lstat, so a dangling symbolic link still counts as existing.
bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` whose name equals `name` ignoring case, or "" when none does.
std::string FindEntryIgnoringCase(const std::string& directory, std::string_view name) {
  // An empty directory means the current one; with several matches, the first that readdir returns
  // wins.
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* entry = ::readdir(dir)) {
    if (EqualsIgnoreCase(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Empty components are dropped: "/a//b/" gives "a" and "b".
std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Login accounts as the user database's tools count them (UID_MIN to UID_MAX of
// login.defs, Debian's defaults), and the superuser.
constexpr uid_t kFirstLoginUid = 1000;
constexpr uid_t kLastLoginUid = 59999;

// The superuser's uid 0 is always first, then every uid in the login range found in the user
// database.
std::vector<uid_t> LoginAccounts() {
  std::vector<uid_t> accounts = {0};
  // The user database is read in one pass under a lock: getpwent keeps its place globally.
  static std::mutex userDatabaseLock;
  std::lock_guard lock(userDatabaseLock);
  ::setpwent();
  while (const passwd* entry = ::getpwent()) {
    if (entry->pw_uid >= kFirstLoginUid && entry->pw_uid <= kLastLoginUid) {
      accounts.push_back(entry->pw_uid);
    }
  }
  ::endpwent();
  return accounts;
}

// Gives a directory of the machine's state its owner group and mode: root and the
// administrators write, everyone else reads, and what is made inside takes the group.
bool ApplyMachineMode(const std::string& path) {
  // With no administrators group only the mode is set; the set-group-id bit in 02775 makes entries
  // made inside take the directory's group.
  const std::optional<uint32_t> administrators = AdministratorsGroupId();
  if (administrators && ::chown(path.c_str(), static_cast<uid_t>(-1), *administrators) != 0) {
    return false;
  }
  return ::chmod(path.c_str(), 02775) == 0;
}

bool MayWrite(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

// `<root>/<name>` when the calling account may write it (or it is not laid out yet), else the
// account's own directory of that name, created on demand since no layout makes it.
std::string MachineOrOwn(const std::string& name) {
  const std::string root = HostRoot();
  const std::string machine = root + "/" + name;
  // Uses the machine's directory when it is writable or not laid out yet; otherwise, for temp,
  // TempPath gives <root>/users/<uid>/temp/.
  if (MayWrite(machine) || !IsDirectory(machine)) return machine;
  const std::string own = AccountDirectory(root, static_cast<uint32_t>(::geteuid())) + "/" + name;
  if (!IsDirectory(own)) ::mkdir(own.c_str(), 0700);
  return own;
}

}  // namespace

// Order: the root environment variable when set and not empty, then the machine root when it is a
// directory, then a directory under XDG_DATA_HOME or HOME/.local/share; trailing slashes are
// stripped in each case.
std::string HostRoot() {
  std::string root = EnvOrEmpty("FRESHLINE_ROOT");
  if (root.empty() && IsDirectory(kMachineRoot)) root = kMachineRoot;
  if (root.empty()) {
    std::string dataHome = EnvOrEmpty("XDG_DATA_HOME");
    if (dataHome.empty()) dataHome = EnvOrEmpty("HOME") + "/.local/share";
    root = dataHome + "/freshline";
  }
  return StripTrailingSeparators(root);
}

std::string WindowsDirectory() { return HostRoot() + "/windows"; }
std::string SystemDirectory() { return WindowsDirectory() + "/system32"; }
std::string TempPath() { return MachineOrOwn("temp") + "/"; }
std::string RegistryDirectory() { return HostRoot() + "/registry"; }
std::string UserRegistryDirectory() { return MachineOrOwn("registry"); }
std::string RunDirectory() { return HostRoot() + "/run"; }
std::string LogsDirectory() { return MachineOrOwn("logs"); }
std::string TrustDirectory() { return HostRoot() + "/trust"; }

std::string AccountDirectory(const std::string& root, uint32_t uid) {
  return root + "/users/" + std::to_string(uid);
}

bool AccountOwnsDirectory(const std::string& path, uint32_t uid) {
  struct stat info;
  // lstat refuses a symbolic link even when it points to a directory; any group or other write bit
  // also disqualifies the directory.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool EnsureAccountDirectory(const std::string& root, uint32_t uid) {
  const std::string path = AccountDirectory(root, uid);
  if (AccountOwnsDirectory(path, uid)) return true;
  // A failed mkdir, such as EEXIST when another process made it first, is not an error by itself;
  // the final ownership check decides.
  if (::mkdir(path.c_str(), 0755) == 0) {
    // Made by the superuser for another account: handed over before anyone can use it.
    if (uid != ::geteuid() && ::chown(path.c_str(), uid, static_cast<gid_t>(-1)) != 0) {
      ::rmdir(path.c_str());
      return false;
    }
    ::chmod(path.c_str(), 0755);  // whatever the umask
  }
  return AccountOwnsDirectory(path, uid);
}

std::vector<uint32_t> AccountsWithDirectories(const std::string& root) {
  std::vector<uint32_t> accounts;
  const std::string users = root + "/users";
  DIR* dir = ::opendir(users.c_str());
  if (!dir) return accounts;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    // Only names made wholly of decimal digits that fit 32 bits are taken: "1000" passes, while
    // "+1", "abc" and "1000x" do not.
    const unsigned long uid = std::strtoul(entry->d_name, &end, 10);
    if (entry->d_name[0] == '\0' || *end != '\0' || !std::isdigit(entry->d_name[0]) ||
        uid > UINT32_MAX) {
      continue;
    }
    if (AccountOwnsDirectory(users + "/" + entry->d_name, static_cast<uint32_t>(uid))) {
      accounts.push_back(static_cast<uint32_t>(uid));
    }
  }
  ::closedir(dir);
  // Sorted because readdir order is arbitrary; Listings depends on the ascending order.
  std::sort(accounts.begin(), accounts.end());
  return accounts;
}

std::string OwnRunDirectory(const std::string& root, std::string_view facility) {
  const uint32_t self = static_cast<uint32_t>(::geteuid());
  const std::string account = AccountDirectory(root, self);
  // users/ and the account directory are attempted only when the account directory is missing;
  // failing to make the latter yields an empty result.
  if (!IsDirectory(account)) {
    EnsureDirectory(root + "/users");
    if (!EnsureAccountDirectory(root, self)) return {};
  }
  std::string directory = account + "/run/" + std::string(facility);
  if (!IsDirectory(directory)) {
    // run/ comes before the facility directory because mkdir makes one level; chmod undoes the
    // umask so other accounts can read both.
    for (const std::string& path : {account + "/run", directory}) {
      if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return {};
      ::chmod(path.c_str(), 0755);
    }
  }
  return directory;
}

std::string DriveDirectory(char driveLetter) {
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(driveLetter)));
  return HostRoot() + "/drives/" + std::string(1, letter);
}

std::string DmiDirectory() {
  std::string underRoot = HostRoot() + "/dmi";
  // The root's copy takes precedence over the kernel's tables when present.
  return Exists(underRoot) ? underRoot : std::string("/sys/class/dmi/id");
}

bool EnsureDirectory(const std::string& path) {
  std::error_code error;
  // Errors are only collected; the is_directory check alone decides the result.
  std::filesystem::create_directories(path, error);
  return std::filesystem::is_directory(path, error);
}

bool EnsureMachineDirectory(const std::string& path) {
  if (IsDirectory(path)) return true;
  const size_t slash = path.rfind('/');
  // Parents are made first, recursively, so each level this call creates gets the machine's mode
  // when the caller is an administrator.
  if (slash != std::string::npos && slash > 0 && !EnsureMachineDirectory(path.substr(0, slash))) {
    return false;
  }
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  // Group and mode are applied even when another process made the directory first and mkdir
  // reported EEXIST.
  return CurrentIdentity().isAdministrator ? ApplyMachineMode(path) : IsDirectory(path);
}

bool EnsureHostLayout() {
  const std::string root = HostRoot();
  // The empty relative path makes the root itself before its children.
  for (const char* relative : {"", "/windows", "/windows/system32", "/temp", "/registry", "/run",
                               "/logs", "/trust", "/drives/c", "/users"}) {
    if (!EnsureMachineDirectory(root + relative)) return false;
  }
  const std::vector<uid_t> accounts =
      ::geteuid() == 0 ? LoginAccounts() : std::vector<uid_t>{::geteuid()};
  for (uid_t uid : accounts) {
    // Only a failure for the caller's own account aborts; the superuser's failures for other
    // accounts are passed over.
    if (!EnsureAccountDirectory(root, uid) && uid == ::geteuid()) return false;
  }
  return true;
}

size_t FindLastSeparator(std::string_view path) { return path.find_last_of("\\/"); }

bool HasTrailingSeparator(std::string_view path) {
  return !path.empty() && IsPathSeparator(path.back());
}

std::string ToHostPath(std::string_view path) {
  std::string converted(path);
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  // Example: "C:\Windows\x" becomes "C:/Windows/x" and then <root>/drives/c/Windows/x; "c:foo"
  // gets a slash inserted and becomes <root>/drives/c/foo.
  const bool hasDrive = converted.size() >= 2 && converted[1] == ':' &&
                        std::isalpha(static_cast<unsigned char>(converted[0]));
  if (!hasDrive) return converted;
  std::string rest = converted.substr(2);
  if (!rest.empty() && rest.front() != '/') rest.insert(rest.begin(), '/');
  return DriveDirectory(converted[0]) + rest;
}

std::string ResolvePath(std::string_view path) {
  std::string host = ToHostPath(path);
  // The exact path wins when it exists, so a directory scan happens only on a miss.
  if (host.empty() || Exists(host)) return host;
  const bool absolute = host.front() == '/';
  const bool trailing = host.size() > 1 && host.back() == '/';
  std::string resolved = absolute ? "/" : "";
  bool stillMatching = true;
  for (std::string_view part : SplitComponents(host)) {
    std::string candidate = resolved + std::string(part);
    // Once a component matches nothing, the rest is kept as given, so the result is the path at
    // which to create the file.
    if (stillMatching && !Exists(candidate)) {
      std::string actual = FindEntryIgnoringCase(resolved, part);
      if (actual.empty()) {
        stillMatching = false;
      } else {
        candidate = resolved + actual;
      }
    }
    resolved = candidate + "/";
  }
  // A trailing separator is kept only if the input had one, and "/" alone stays.
  if (!trailing && resolved.size() > 1) resolved.pop_back();
  return resolved;
}

bool PathExists(std::string_view path) { return Exists(ResolvePath(path)); }

std::string ProgramPath() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

std::string ProgramDirectory() {
  std::string self = ProgramPath();
  size_t slash = self.rfind('/');
  // Gives "." when the executable path is unknown or has no slash.
  return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    // Compares lower-cased bytes; when one string is a prefix of the other, the shorter sorts
    // first, so "ab" comes before "ABC".
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // The size check skips the character loop whenever the lengths differ.
  return a.size() == b.size() && CompareIgnoreCase(a, b) == 0;
}

std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string ToUpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace platform
