/*
 * Carries out the Windows-style calls of files.h with POSIX calls on descriptors. Each path is
 * resolved by ResolvePath, and open(2) flags are derived from the access and the disposition.
 * Every failure passes through Fail or FailWithErrno, so the thread's last error holds a Windows
 * code. FileHandle owns the descriptor and closes it when destroyed, so an early return drops a
 * half-opened file. GetTempFileName relies on CreateFile with CREATE_NEW, so its names are
 * exclusive through O_EXCL.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/files/files.h"
#include "platform/last_error.h"
#include "platform/paths/paths.h"

namespace platform {
namespace {

bool DirectoryExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.empty() ? "." : path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The Windows code for an errno value; `hostPath` tells a missing file from a missing
// directory on the way to it, `fallback` covers everything without a closer code.
uint32_t WinErrorFromErrno(int error, const std::string& hostPath, uint32_t fallback) {
  switch (error) {
    // ENOENT does not say which component was missing, so the parent is checked. For
    // "/root/no/such/d.txt" the parent "/root/no/such" is missing, which gives
    // ERROR_PATH_NOT_FOUND. The descriptor calls pass an empty `hostPath`, which has no separator
    // and gives ERROR_FILE_NOT_FOUND.
    case ENOENT: {
      const size_t separator = hostPath.rfind('/');
      const bool parentExists =
          separator == std::string::npos || DirectoryExists(hostPath.substr(0, separator));
      return parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    default:
      return fallback;
  }
}

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

bool FailWithErrno(const std::string& hostPath, uint32_t fallback) {
  // errno is copied first because the stat inside DirectoryExists can change it.
  const int error = errno;
  return Fail(WinErrorFromErrno(error, hostPath, fallback));
}

// open(2) flags for an access and a creation disposition; -1 for an invalid combination.
int OpenFlags(uint32_t desiredAccess, uint32_t creationDisposition) {
  const bool read = (desiredAccess & GENERIC_READ) != 0;
  const bool write = (desiredAccess & GENERIC_WRITE) != 0;
  // Access bits other than GENERIC_READ and GENERIC_WRITE are ignored, so FILE_WRITE_ATTRIBUTES
  // alone opens the file read-only.
  int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  switch (creationDisposition) {
    case CREATE_NEW:
      return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS:
      return flags | O_CREAT | O_TRUNC;
    case OPEN_EXISTING:
      return flags;
    case OPEN_ALWAYS:
      return flags | O_CREAT;
    case TRUNCATE_EXISTING:
      // Truncation needs write access; without it CreateFile reports ERROR_INVALID_PARAMETER.
      return write ? flags | O_TRUNC : -1;
    default:
      return -1;
  }
}

bool ValidHandle(const FileHandle& file) {
  if (file.IsValid()) return true;
  return Fail(ERROR_INVALID_HANDLE);
}

uint32_t NextRandomNumber() {
  // One generator per thread, so no lock is needed.
  static thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<uint32_t>(generator());
}

}  // namespace

FileHandle::~FileHandle() {
  if (m_descriptor >= 0) ::close(m_descriptor);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : m_descriptor(other.Release()) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // The self-check stops `x = std::move(x)` from closing the descriptor it would take back.
  if (this != &other) {
    if (m_descriptor >= 0) ::close(m_descriptor);
    m_descriptor = other.Release();
  }
  return *this;
}

int FileHandle::Release() { return std::exchange(m_descriptor, -1); }

FileHandle CreateFile(std::string_view path, uint32_t desiredAccess, uint32_t /*shareMode*/,
                      uint32_t creationDisposition, uint32_t /*flagsAndAttributes*/) {
  const int flags = OpenFlags(desiredAccess, creationDisposition);
  if (path.empty() || flags < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FileHandle();
  }
  const std::string hostPath = ResolvePath(path);
  FileHandle file(::open(hostPath.c_str(), flags, 0644));
  if (!file.IsValid()) {
    FailWithErrno(hostPath, ERROR_ACCESS_DENIED);
    return FileHandle();
  }
  struct stat status {};
  // A directory opened read-only gets past open(2), so fstat catches it. Returning here destroys
  // `file`, which closes the descriptor.
  if (::fstat(file.Descriptor(), &status) != 0 || S_ISDIR(status.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FileHandle();
  }
  return file;
}

bool ReadFile(const FileHandle& file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead) {
  *bytesRead = 0;
  if (!ValidHandle(file)) return false;
  auto* bytes = static_cast<char*>(buffer);
  // read may return fewer bytes than asked, so the loop continues until the buffer is full or read
  // returns 0. A short count therefore means the end of the file.
  while (*bytesRead < bytesToRead) {
    const ssize_t count = ::read(file.Descriptor(), bytes + *bytesRead, bytesToRead - *bytesRead);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return FailWithErrno("", ERROR_READ_FAULT);
    if (count == 0) break;
    *bytesRead += static_cast<uint32_t>(count);
  }
  return true;
}

bool WriteFile(const FileHandle& file, const void* buffer, uint32_t bytesToWrite,
               uint32_t* bytesWritten) {
  *bytesWritten = 0;
  if (!ValidHandle(file)) return false;
  const auto* bytes = static_cast<const char*>(buffer);
  while (*bytesWritten < bytesToWrite) {
    const ssize_t count =
        ::write(file.Descriptor(), bytes + *bytesWritten, bytesToWrite - *bytesWritten);
    if (count < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, so the loop cannot spin. On failure *bytesWritten
    // keeps what was already written.
    if (count <= 0) return FailWithErrno("", ERROR_WRITE_FAULT);
    *bytesWritten += static_cast<uint32_t>(count);
  }
  return true;
}

bool FlushFileBuffers(const FileHandle& file) {
  if (!ValidHandle(file)) return false;
  return ::fsync(file.Descriptor()) == 0 || FailWithErrno("", ERROR_WRITE_FAULT);
}

bool CloseHandle(FileHandle& file) {
  if (!ValidHandle(file)) return false;
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  return ::close(file.Release()) == 0 || errno == EINTR || FailWithErrno("", ERROR_WRITE_FAULT);
}

bool GetFileSizeEx(const FileHandle& file, uint64_t* size) {
  struct stat status {};
  if (!ValidHandle(file)) return false;
  if (::fstat(file.Descriptor(), &status) != 0) return FailWithErrno("", ERROR_READ_FAULT);
  *size = static_cast<uint64_t>(status.st_size);
  return true;
}

bool GetFileTime(const FileHandle& file, std::time_t* lastWriteTime) {
  struct stat status {};
  if (!ValidHandle(file)) return false;
  if (::fstat(file.Descriptor(), &status) != 0) return FailWithErrno("", ERROR_READ_FAULT);
  *lastWriteTime = status.st_mtim.tv_sec;
  return true;
}

bool SetFileTime(const FileHandle& file, const std::time_t* lastAccessTime,
                 const std::time_t* lastWriteTime) {
  if (!ValidHandle(file)) return false;
  const auto make = [](const std::time_t* time) {
    // UTIME_OMIT leaves that time as it is; a given time is set to whole seconds.
    return time ? timespec{*time, 0} : timespec{0, UTIME_OMIT};
  };
  const timespec times[2] = {make(lastAccessTime), make(lastWriteTime)};
  return ::futimens(file.Descriptor(), times) == 0 || FailWithErrno("", ERROR_ACCESS_DENIED);
}

bool GetFileAttributesEx(std::string_view path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  const std::string hostPath = ResolvePath(path);
  struct stat status {};
  if (path.empty() || ::stat(hostPath.c_str(), &status) != 0) {
    return FailWithErrno(hostPath, ERROR_FILE_NOT_FOUND);
  }
  const bool directory = S_ISDIR(status.st_mode);
  // Only the owner's write bit decides this: mode 0444 gives FILE_ATTRIBUTE_READONLY and 0644
  // gives FILE_ATTRIBUTE_NORMAL.
  data->dwFileAttributes = directory                         ? FILE_ATTRIBUTE_DIRECTORY
                           : (status.st_mode & S_IWUSR) == 0 ? FILE_ATTRIBUTE_READONLY
                                                             : FILE_ATTRIBUTE_NORMAL;
  data->lastWriteTime = status.st_mtim.tv_sec;
  data->fileSize = directory ? 0 : static_cast<uint64_t>(status.st_size);
  return true;
}

bool DeleteFile(std::string_view path) {
  const std::string hostPath = ResolvePath(path);
  if (path.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  return ::unlink(hostPath.c_str()) == 0 || FailWithErrno(hostPath, ERROR_ACCESS_DENIED);
}

bool MoveFileEx(std::string_view existingFileName, std::string_view newFileName, uint32_t flags) {
  if (existingFileName.empty() || newFileName.empty()) return Fail(ERROR_INVALID_PARAMETER);
  const std::string from = ResolvePath(existingFileName);
  const std::string to = ResolvePath(newFileName);
  // rename replaces the target in one step. With RENAME_NOREPLACE an existing target gives EEXIST,
  // which is reported as ERROR_ALREADY_EXISTS, not the ERROR_FILE_EXISTS the general mapping would
  // give.
  const int result =
      (flags & MOVEFILE_REPLACE_EXISTING)
          ? ::rename(from.c_str(), to.c_str())
          : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result == 0) return true;
  const int error = errno;
  if (error == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  // A missing source is the file that was not found, a missing target directory the path.
  const bool sourceExists = ::access(from.c_str(), F_OK) == 0;
  // A missing source "a.txt" gets the parent check on `from` and gives ERROR_FILE_NOT_FOUND. An
  // existing source moved to "none/c.txt" gets the check on `to` and gives ERROR_PATH_NOT_FOUND.
  return Fail(WinErrorFromErrno(error, sourceExists ? to : from, ERROR_ACCESS_DENIED));
}

uint32_t GetTempFileName(std::string_view directory, std::string_view prefix, uint32_t unique,
                         std::string* tempFileName) {
  std::string base(directory);
  if (!base.empty() && !HasTrailingSeparator(base)) base += '/';
  base += prefix.substr(0, 3);
  const auto nameOf = [&base](uint32_t number) {
    char digits[8];
    // Only the low 16 bits are printed: prefix "vrefoo" with number 0x1A2B gives "vre1A2B.TMP".
    std::snprintf(digits, sizeof digits, "%X", number & 0xFFFF);
    return base + digits + ".TMP";
  };
  if (unique != 0) {
    *tempFileName = nameOf(unique);
    return unique;
  }
  const uint32_t start = NextRandomNumber();
  // The random start spreads out concurrent callers. 0x10000 steps visit each 16-bit value once,
  // and 0 is skipped, which leaves 65535 candidates.
  for (uint32_t step = 0; step < 0x10000; ++step) {
    const uint32_t number = (start + step) & 0xFFFF;
    if (number == 0) continue;
    const std::string name = nameOf(number);
    // O_EXCL lets only one caller create each name. The handle closes when the iteration ends,
    // leaving the file empty.
    FileHandle file = CreateFile(name, GENERIC_WRITE, 0, CREATE_NEW);
    if (file.IsValid()) {
      *tempFileName = name;
      return number;
    }
    // Any other failure, such as a missing directory, stops the search and keeps CreateFile's last
    // error.
    if (GetLastError() != ERROR_FILE_EXISTS) return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

}  // namespace platform
