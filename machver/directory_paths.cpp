/*
 * Path text helpers: joining, cutting at the last separator, and creating every prefix directory
 * of a path, each failure to create one ignored.
 */
#include "machver/directory_paths.h"

#include <filesystem>
#include <system_error>

#include "platform/paths/paths.h"

namespace machver {
namespace {

void CreateOneDirectory(std::string_view path) {
  // An empty prefix, as the one before a leading separator in "/a", is skipped.
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directory(platform::ResolvePath(path), ignored);
}

}  // namespace

std::string GetProgramDirectory() {
  // Not platform::ProgramDirectory, which answers "." when the program is unknown: callers
  // here fall back to other places on "".
  const std::string program = platform::ProgramPath();
  return program.empty() ? std::string() : DirectoryOfPath(program);
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  // ("a/b", "c") gives "a/b/c"; ("a/b/", "c") gives "a/b/c" and ("", "c") gives "c", neither
  // adding a separator.
  if (directory.size() >= 2 && !platform::HasTrailingSeparator(directory)) joined += '/';
  joined += name;
  return joined;
}

std::string DirectoryOfPath(std::string_view path) {
  const size_t separator = platform::FindLastSeparator(path);
  return std::string(separator == std::string_view::npos ? path : path.substr(0, separator));
}

void MakeDirectoryChain(std::string_view path) {
  // For "a/b/c" this creates "a", then "a/b"; the whole path follows the loop.
  for (size_t i = 0; i < path.size(); ++i) {
    if (platform::IsPathSeparator(path[i])) CreateOneDirectory(path.substr(0, i));
  }
  CreateOneDirectory(path);
}

}  // namespace machver
