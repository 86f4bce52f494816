/*
 * Carries out ShellExecute and the Startup folder's logon hook on Linux. Open is the hub. A URL
 * goes straight to the opener. Any other name is first located on disk by LocateFile. A ".lnk" is
 * then parsed and re-entered through OpenLink with a nesting count, a program file is started
 * through CreateProcess, and anything else goes to the opener. Failures of the process layer
 * become SE_ERR codes through ResultOfError. RunStartupLinks lists a folder and calls ShellExecute
 * on each link in name order.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/shell/shell_execute.h"
#include "platform/shell/shell_link.h"

namespace platform {
namespace {

// The smallest result above 32, which is what every success answers.
constexpr intptr_t kStarted = 33;
// Links that lead to links end here, so a link to itself cannot loop.
constexpr int kMostNestedLinks = 8;
// The opener's wait limit, in the suite's time; RunOpener converts it to real time.
constexpr double kOpenerLimitMilliseconds = 5000;

// The result for a Windows error code of the process layer.
intptr_t ResultOfError(int32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
      return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
      return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return SE_ERR_OOM;
    case ERROR_BAD_FORMAT:
      return SE_ERR_BAD_FORMAT;
    case ERROR_SHARING_VIOLATION:
      return SE_ERR_SHARE;
    // An unmapped code answers 0, which is still a failure because it is not above 32.
    default:
      return 0;
  }
}

// "scheme:" with a scheme of two or more characters ("c:" is a drive, not a scheme).
bool IsUrl(std::string_view file) {
  const size_t colon = file.find(':');
  if (colon == std::string_view::npos || colon < 2 ||
      !std::isalpha(static_cast<unsigned char>(file[0]))) {
    return false;
  }
  return std::all_of(file.begin(), file.begin() + static_cast<ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

bool HasLinkExtension(std::string_view name) {
  // The name must be longer than four characters, so a bare ".lnk" is not a link. The test ignores
  // case, so "A.LNK" counts.
  return name.size() > 4 && EqualsIgnoreCase(name.substr(name.size() - 4), ".lnk");
}

bool IsAbsolute(std::string_view file) {
  // The caller must pass a name that is not empty, because front() is read. A drive form such as
  // "c:..." also counts as absolute.
  return IsPathSeparator(file.front()) || (file.size() >= 2 && file[1] == ':');
}

bool HasDirectoryPart(std::string_view file) {
  return FindLastSeparator(file) != std::string_view::npos || IsAbsolute(file);
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  // If getcwd fails, "." is used so that a relative name still resolves against the current
  // directory.
  return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string(".");
}

// The host path of the file to open: ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when its
// directory is missing too.
Result<std::string> LocateFile(std::string_view file, const char* directory) {
  // An empty or null directory means the current directory.
  const std::string base = directory && *directory ? ToHostPath(directory) : CurrentDirectory();
  std::string path =
      ResolvePath(IsAbsolute(file) ? std::string(file) : base + "/" + std::string(file));
  if (::access(path.c_str(), F_OK) == 0) return path;
  // Only a bare name, with no separator and not absolute, falls back to the program search.
  // "bin\x.exe" does not.
  if (!HasDirectoryPart(file)) {
    std::string program = FindProgram(file);
    if (!program.empty()) return program;
  }
  struct stat info {};
  // For "/a/b/x.exe" the parent is "/a/b/". With no "/" at all, rfind gives npos, npos+1 wraps to
  // 0, and "." is checked instead.
  const std::string parent = path.substr(0, path.rfind('/') + 1);
  const bool parentExists =
      ::stat(parent.empty() ? "." : parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  return MakeError(parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND,
                   "nothing to open at " + path);
}

// A file that starts like a program; one that cannot be read counts when it may be run.
bool IsProgramFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // A file that is unreadable but may be run counts as a program. Otherwise its first bytes
  // decide, so a mode of 0755 alone is not enough.
  if (::access(path.c_str(), R_OK) != 0) return ::access(path.c_str(), X_OK) == 0;
  return StartsLikeProgram(path);
}

// Starts a program with the handles kept in `started`; the result of ShellExecute.
intptr_t StartProgram(const std::string& program, const std::string& commandLine,
                      const char* directory, PROCESS_INFORMATION* started) {
  Status status = CreateProcess(program.c_str(), commandLine.c_str(), false, 0, nullptr,
                                directory && *directory ? directory : nullptr, started);
  // A failed start answers the mapped code, or 0 when the code is unmapped.
  return status ? kStarted : ResultOfError(status.code());
}

void CloseProcess(const PROCESS_INFORMATION& started) {
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
}

intptr_t RunProgram(const std::string& program, const std::string& parameters,
                    const char* directory) {
  // The program is quoted as the first word and the parameters are appended unchanged, so the
  // started process splits them by the Windows rules.
  std::string commandLine = JoinCommandLine({program});
  if (!parameters.empty()) commandLine += " " + parameters;
  PROCESS_INFORMATION started;
  const intptr_t result = StartProgram(program, commandLine, directory, &started);
  // The handles are closed at once; ShellExecute does not wait for a started program.
  if (result == kStarted) CloseProcess(started);
  return result;
}

intptr_t RunOpener(const std::string& target, const char* directory) {
  const char* configured = std::getenv("FRESHLINE_OPENER");
  const std::string opener =
      configured && *configured ? ResolvePath(configured) : FindProgram("xdg-open");
  // A configured opener that is missing or cannot be run answers SE_ERR_NOASSOC; it does not fall
  // back to xdg-open.
  if (opener.empty() || ::access(opener.c_str(), X_OK) != 0) return SE_ERR_NOASSOC;
  PROCESS_INFORMATION started;
  intptr_t result = StartProgram(opener, JoinCommandLine({opener, target}), directory, &started);
  if (result != kStarted) return result;
  // Real time: the limit is given in the suite's time, which FRESHLINE_TIME_SCALE shortens.
  const double limit = std::min(kOpenerLimitMilliseconds / TimeScale(), 4e9);
  uint32_t exitCode = 0;
  // The limit is capped at 4e9 so it fits in uint32_t. If the wait ends without an exit, or the
  // exit code is 0, the result stays kStarted. An exit code of 2 answers SE_ERR_FNF.
  if (WaitForSingleObject(started.hProcess, static_cast<uint32_t>(limit)) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(started.hProcess, &exitCode) && exitCode != 0) {
    // The desktop opener's answers: 2 the file does not exist, anything else nothing opens it.
    result = exitCode == 2 ? SE_ERR_FNF : SE_ERR_NOASSOC;
  }
  // The handles are closed whether the opener has ended or is still running.
  CloseProcess(started);
  return result;
}

intptr_t Open(std::string_view file, const std::string& parameters, const char* directory,
              int nestedLinks);

intptr_t OpenLink(const std::string& path, const std::string& parameters, int nestedLinks) {
  // A link that names itself is re-entered until the count reaches 8, which answers
  // SE_ERR_BAD_FORMAT.
  if (nestedLinks >= kMostNestedLinks) return SE_ERR_BAD_FORMAT;
  Result<ShellLink> link = LoadShellLink(path);
  if (!link) return ResultOfError(link.code());
  std::string target = link->target;
  // A relative target is taken from the link's folder. For example, "/r/outer.lnk" with the target
  // "program.LNK" gives "/r/program.LNK".
  if (!IsUrl(target) && !IsAbsolute(target)) {
    target = path.substr(0, path.rfind('/') + 1) + target;
  }
  std::string arguments = link->arguments;
  // The link's arguments come first, then the caller's parameters. For example, "x y" z and more
  // give "x y" z more.
  if (!parameters.empty()) arguments += (arguments.empty() ? "" : " ") + parameters;
  // The pointer stays valid because `link` lives until Open returns. The caller's own directory is
  // not passed on; only the link's working directory is.
  const char* directory = link->workingDirectory.empty() ? nullptr : link->workingDirectory.c_str();
  return Open(target, arguments, directory, nestedLinks + 1);
}

intptr_t Open(std::string_view file, const std::string& parameters, const char* directory,
              int nestedLinks) {
  // An empty name, including a null file from ShellExecute, answers file-not-found.
  if (file.empty()) return SE_ERR_FNF;
  // URLs are checked before LocateFile because they never exist on disk.
  if (IsUrl(file)) return RunOpener(std::string(file), directory);
  Result<std::string> located = LocateFile(file, directory);
  if (!located) return ResultOfError(located.code());
  const std::string& path = *located;
  // The link check comes before the program check, so a ".lnk" is never run as a program.
  if (HasLinkExtension(path)) return OpenLink(path, parameters, nestedLinks);
  if (IsProgramFile(path)) return RunProgram(path, parameters, directory);
  return RunOpener(path, directory);
}

}  // namespace

intptr_t ShellExecute(uint32_t /*ownerWindow*/, const char* verb, const char* file,
                      const char* parameters, const char* directory, int32_t /*showCommand*/) {
  // A null or empty verb means "open"; any other verb has no association.
  if (verb && *verb && !EqualsIgnoreCase(verb, "open")) return SE_ERR_NOASSOC;
  return Open(file ? file : "", parameters ? parameters : "", directory, 0);
}

std::vector<StartupLinkResult> RunStartupLinks(const std::string& folder) {
  const std::string directory = ResolvePath(folder);
  std::vector<std::string> names;
  // A folder that cannot be opened lists no names, so nothing is run.
  if (DIR* listing = ::opendir(directory.c_str())) {
    while (dirent* entry = ::readdir(listing)) {
      if (HasLinkExtension(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int order = CompareIgnoreCase(a, b);
    // Names equal ignoring case fall back to byte order, which keeps the order fixed.
    return order != 0 ? order < 0 : a < b;
  });
  std::vector<StartupLinkResult> results;
  for (const std::string& name : names) {
    const std::string path = directory + "/" + name;
    // Each link is opened through the full ShellExecute path, with no directory given.
    results.push_back(
        {path, ShellExecute(0, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL)});
  }
  return results;
}

}  // namespace platform
