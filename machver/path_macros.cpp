/*
 * Replaces the directory macros %windir%, %winsys% and %temp% in path texts: ExpandPathMacros
 * replaces every occurrence in any letter case, while ReadVerFileValue replaces only the first
 * macro it finds, matched as written, in a value read from a profile file.
 */
#include "machver/path_macros.h"

#include <string_view>

#include "platform/paths/paths.h"
#include "platform/profile/profile.h"

namespace machver {
namespace {

// Machine version file values are read into a buffer of 256 characters.
constexpr uint32_t kVerFileValueBuffer = 256;

std::string WithoutTrailingSeparator(std::string directory) {
  // Only one separator is removed, and a lone "/" is kept.
  if (directory.size() > 1 && platform::HasTrailingSeparator(directory)) directory.pop_back();
  return directory;
}

struct Macro {
  std::string_view name;
  std::string (*directory)();
};

std::string TempDirectory() { return WithoutTrailingSeparator(platform::TempPath()); }

}  // namespace

bool ExpandPathMacros(std::string* path) {
  static constexpr Macro kPriorityOrder[] = {
      {"%windir%", platform::WindowsDirectory},
      {"%winsys%", platform::SystemDirectory},
      {"%temp%", TempDirectory},
  };
  for (const Macro& macro : kPriorityOrder) {
    size_t searchFrom = 0;
    while (true) {
      // Found in a lowered copy, so "%WinDir%" matches too; searching from past the inserted
      // directory keeps a macro name inside it from being expanded again.
      const size_t at = platform::ToLowerAscii(*path).find(macro.name, searchFrom);
      if (at == std::string::npos) break;
      const std::string directory =
          platform::ToLowerAscii(WithoutTrailingSeparator(macro.directory()));
      path->replace(at, macro.name.size(), directory);
      searchFrom = at + directory.size();
    }
  }
  return true;
}

std::string ReadVerFileValue(const std::string& section, const std::string& key,
                             const std::string& filePath) {
  char buffer[kVerFileValueBuffer] = {};
  platform::GetPrivateProfileString(section.c_str(), key.c_str(), "", buffer, sizeof buffer,
                                    filePath.c_str());
  std::string value(buffer);
  static constexpr Macro kFirstFound[] = {
      {"%temp%", TempDirectory},
      {"%windir%", platform::WindowsDirectory},
      {"%winsys%", platform::SystemDirectory},
  };
  for (const Macro& macro : kFirstFound) {
    const size_t at = value.find(macro.name);
    if (at == std::string::npos) continue;
    // The directory is inserted as given, so a trailing separator of the Windows or system
    // directory stays; break leaves any other macro in place.
    value.replace(at, macro.name.size(), macro.directory());
    break;
  }
  return value;
}

}  // namespace machver
