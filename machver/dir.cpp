#include "machver/dir.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "machver/directory_paths.h"
#include "platform/paths/paths.h"
#include "platform/win_codes.h"

namespace machver {
namespace {

namespace fs = std::filesystem;

// The system's error code for a failed file operation.
int32_t WindowsError(const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory) return platform::ERROR_FILE_NOT_FOUND;
  if (error == std::errc::not_a_directory) return platform::ERROR_PATH_NOT_FOUND;
  if (error == std::errc::file_exists) return platform::ERROR_ALREADY_EXISTS;
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
      error == std::errc::read_only_file_system || error == std::errc::is_a_directory ||
      error == std::errc::directory_not_empty) {
    return platform::ERROR_ACCESS_DENIED;
  }
  return platform::ERROR_WRITE_FAULT;
}

// The names of the entries of `directory` that are not directories, in name order ignoring
// case (the order in which the Windows file system lists them); an error when the directory
// cannot be listed (ERROR_PATH_NOT_FOUND when it is not there).
platform::Result<std::vector<std::string>> FileNames(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(platform::ResolvePath(directory), error), end;
       !error && entry != end; entry.increment(error)) {
    std::error_code typeError;
    if (!entry->is_directory(typeError)) names.push_back(entry->path().filename().string());
  }
  if (error) {
    const int32_t code = error == std::errc::no_such_file_or_directory
                             ? platform::ERROR_PATH_NOT_FOUND
                             : WindowsError(error);
    return platform::MakeError(code, "failed to list " + directory);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return platform::CompareIgnoreCase(a, b) < 0;
  });
  return names;
}

// Deletes a file. Answers whether it existed; a file that exists but cannot be deleted (a
// directory of that name included) gives an error.
platform::Result<bool> DeleteExistingFile(const std::string& hostPath) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(hostPath, error);
  if (!fs::exists(status)) return false;
  if (fs::is_directory(status)) {
    return platform::MakeError(platform::ERROR_ACCESS_DENIED,
                               "a directory is in the way: " + hostPath);
  }
  if (!fs::remove(hostPath, error)) {
    if (!error) return false;  // gone meanwhile
    return platform::MakeError(WindowsError(error), "failed to delete " + hostPath);
  }
  return true;
}

}  // namespace

platform::Status CDir::MvDir(const std::string& destination, const std::string& source) {
  if (m_tracer) {
    m_tracer->Write(platform::TraceLevel::kDebug, "CDir::MvDir( %s, %s )", destination.c_str(),
                    source.c_str());
  }
  // A source that cannot be listed is a failure: the caller would otherwise take files that
  // never arrived for moved, and delete the staging directory.
  const platform::Result<std::vector<std::string>> names = FileNames(source);
  if (!names) {
    if (m_tracer) {
      m_tracer->Write(platform::TraceLevel::kError, "CDir::MvDir() cannot list %s: 0x%x",
                      source.c_str(), static_cast<unsigned>(names.code()));
    }
    return names.error();
  }
  for (const std::string& name : *names) {
    platform::Status moved = MoveFile(destination, source, name);
    if (!moved) return moved;
  }
  return platform::Ok{};
}

platform::Status CDir::MoveFile(const std::string& destination, const std::string& source,
                                const std::string& name) {
  const std::string destinationFile = JoinPath(destination, name);
  const std::string sourceFile = JoinPath(source, name);
  if (m_tracer) {
    m_tracer->Write(platform::TraceLevel::kDebug, "__MvFile( %s <- %s )", destinationFile.c_str(),
                    sourceFile.c_str());
  }
  platform::Result<bool> deleted = DeleteExistingFile(platform::ResolvePath(destinationFile));
  if (!deleted) return deleted.error();
  // The moved file keeps the source's name, whatever the case of the copy it replaces.
  const std::string target = JoinPath(platform::ResolvePath(destination), name);
  std::error_code error;
  fs::rename(platform::ResolvePath(sourceFile), target, error);
  if (!error) return platform::Ok{};
  const int32_t code = WindowsError(error);
  if (m_tracer) {
    m_tracer->Write(platform::TraceLevel::kError, "__MvFile() GetLastError() = 0x%x",
                    static_cast<unsigned>(code));
  }
  return platform::MakeError(code, "failed to move " + sourceFile + " to " + destinationFile);
}

platform::Status CDir::RmDir(const std::string& directory) {
  if (m_tracer)
    m_tracer->Write(platform::TraceLevel::kDebug, "CDir::RmDir( %s )", directory.c_str());
  // A directory that cannot be listed has no files to delete.
  platform::Result<std::vector<std::string>> names = FileNames(directory);
  for (const std::string& name : names ? *names : std::vector<std::string>{}) {
    const std::string file = JoinPath(directory, name);
    if (m_tracer) m_tracer->Write(platform::TraceLevel::kDebug, "__RmFile( %s )", file.c_str());
    platform::Result<bool> deleted = DeleteExistingFile(platform::ResolvePath(file));
    if (!deleted) return deleted.error();
    if (!*deleted) break;  // a file gone meanwhile ends the deletion
  }
  // Removes only an empty directory; anything left in it keeps it.
  const std::string hostDirectory = platform::ResolvePath(directory);
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(hostDirectory, error))) fs::remove(hostDirectory, error);
  return platform::Ok{};
}

}  // namespace machver
