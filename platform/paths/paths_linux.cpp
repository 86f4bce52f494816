#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/paths/paths.h"

namespace platform {
namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string StripTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` whose name equals `name` ignoring case, or "" when none does.
std::string FindEntryIgnoringCase(const std::string& directory, std::string_view name) {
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

}  // namespace

std::string HostRoot() {
  std::string root = EnvOrEmpty("FRESHLINE_ROOT");
  if (root.empty()) {
    if (::geteuid() == 0) {
      root = "/var/lib/freshline";
    } else {
      std::string dataHome = EnvOrEmpty("XDG_DATA_HOME");
      if (dataHome.empty()) dataHome = EnvOrEmpty("HOME") + "/.local/share";
      root = dataHome + "/freshline";
    }
  }
  return StripTrailingSeparators(root);
}

std::string WindowsDirectory() { return HostRoot() + "/windows"; }
std::string SystemDirectory() { return WindowsDirectory() + "/system32"; }
std::string TempPath() { return HostRoot() + "/temp/"; }
std::string RegistryDirectory() { return HostRoot() + "/registry"; }
std::string RunDirectory() { return HostRoot() + "/run"; }
std::string LogsDirectory() { return HostRoot() + "/logs"; }
std::string TrustDirectory() { return HostRoot() + "/trust"; }

std::string DriveDirectory(char driveLetter) {
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(driveLetter)));
  return HostRoot() + "/drives/" + std::string(1, letter);
}

std::string DmiDirectory() {
  std::string underRoot = HostRoot() + "/dmi";
  return Exists(underRoot) ? underRoot : std::string("/sys/class/dmi/id");
}

bool EnsureDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return std::filesystem::is_directory(path, error);
}

bool EnsureHostLayout() {
  for (const std::string& dir : {HostRoot(), WindowsDirectory(), SystemDirectory(), TempPath(),
                                 RegistryDirectory(), RunDirectory(), LogsDirectory()}) {
    if (!EnsureDirectory(dir)) return false;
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
  const bool hasDrive = converted.size() >= 2 && converted[1] == ':' &&
                        std::isalpha(static_cast<unsigned char>(converted[0]));
  if (!hasDrive) return converted;
  std::string rest = converted.substr(2);
  if (!rest.empty() && rest.front() != '/') rest.insert(rest.begin(), '/');
  return DriveDirectory(converted[0]) + rest;
}

std::string ResolvePath(std::string_view path) {
  std::string host = ToHostPath(path);
  if (host.empty() || Exists(host)) return host;
  const bool absolute = host.front() == '/';
  const bool trailing = host.size() > 1 && host.back() == '/';
  std::string resolved = absolute ? "/" : "";
  bool stillMatching = true;
  for (std::string_view part : SplitComponents(host)) {
    std::string candidate = resolved + std::string(part);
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
  return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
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
