// Local files with the shape of the Windows file functions: open or create, read and write
// blocks, flush, size and last-write time, unique temporary names created exclusively,
// delete and move with replacement.
//
// Paths may use "\" or "/" and a drive letter; every path goes through ResolvePath
// (platform/paths/paths.h), so look-ups ignore case and new files keep the case given.
// A failing call returns false (or an invalid handle, or 0) and sets the thread's last
// error (platform/last_error.h) to a Windows code: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS, ERROR_DISK_FULL,
// ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, or ERROR_WRITE_FAULT / ERROR_READ_FAULT for
// other failures.
//
// Sharing modes are accepted and not enforced: Linux does not lock a file against other
// openers. Times are whole seconds since 1970-01-01 UTC.
//
// Threads: a FileHandle is used by one thread at a time; the functions are thread-safe.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/win_codes.h"

namespace platform {

// Sharing modes of CreateFile (accepted, not enforced).
constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t FILE_SHARE_DELETE = 0x4;

// Creation dispositions of CreateFile.
constexpr uint32_t CREATE_NEW = 1;         // fails with ERROR_FILE_EXISTS when the file exists
constexpr uint32_t CREATE_ALWAYS = 2;      // creates or empties
constexpr uint32_t OPEN_EXISTING = 3;      // fails with ERROR_FILE_NOT_FOUND when it is missing
constexpr uint32_t OPEN_ALWAYS = 4;        // opens or creates
constexpr uint32_t TRUNCATE_EXISTING = 5;  // opens and empties an existing file

// Access right to change a file's times without reading or writing it (SetFileTime).
constexpr uint32_t FILE_WRITE_ATTRIBUTES = 0x100;

// Flags of MoveFileEx.
constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;

// An open file; closed when destroyed. Move-only.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int descriptor) : m_descriptor(descriptor) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool IsValid() const { return m_descriptor >= 0; }
  int Descriptor() const { return m_descriptor; }
  // Gives up the descriptor without closing it.
  int Release();

 private:
  int m_descriptor = -1;
};

// Opens or creates a file. `desiredAccess`: GENERIC_READ, GENERIC_WRITE, both, or
// FILE_WRITE_ATTRIBUTES alone (for SetFileTime). A directory is never opened
// (ERROR_ACCESS_DENIED). A new file is readable by everyone and writable by its owner.
FileHandle CreateFile(std::string_view path, uint32_t desiredAccess, uint32_t shareMode,
                      uint32_t creationDisposition, uint32_t flagsAndAttributes = 0);

// Reads up to `bytesToRead` bytes; *bytesRead is 0 at the end of the file.
bool ReadFile(const FileHandle& file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead);
// Writes every byte or fails.
bool WriteFile(const FileHandle& file, const void* buffer, uint32_t bytesToWrite,
               uint32_t* bytesWritten);
// Forces the written bytes to the disk.
bool FlushFileBuffers(const FileHandle& file);
// Closes the file and answers whether the close succeeded (a delayed write error shows here).
// The handle is invalid afterwards, in either case.
bool CloseHandle(FileHandle& file);

bool GetFileSizeEx(const FileHandle& file, uint64_t* size);
// The last-write time.
bool GetFileTime(const FileHandle& file, std::time_t* lastWriteTime);
// Sets the last-access and last-write times; a null pointer keeps that time.
bool SetFileTime(const FileHandle& file, const std::time_t* lastAccessTime,
                 const std::time_t* lastWriteTime);

// What GetFileAttributesEx reports about a file or directory.
struct WIN32_FILE_ATTRIBUTE_DATA {
  uint32_t dwFileAttributes = 0;  // FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_READONLY or NORMAL
  std::time_t lastWriteTime = 0;
  uint64_t fileSize = 0;  // 0 for a directory
};
bool GetFileAttributesEx(std::string_view path, WIN32_FILE_ATTRIBUTE_DATA* data);

// Deletes a file (not a directory).
bool DeleteFile(std::string_view path);
// Renames a file within its file system. Without MOVEFILE_REPLACE_EXISTING an existing target
// fails the move with ERROR_ALREADY_EXISTS; with it the target is replaced in one step, so a
// reader sees either the old file or the new one.
bool MoveFileEx(std::string_view existingFileName, std::string_view newFileName, uint32_t flags);

// A temporary file name in `directory`: the first three characters of `prefix`, a number in
// upper-case hexadecimal (1 to 4 digits) and ".TMP", joined to the directory with "/" unless
// it ends with a separator. With `unique` 0 the function picks a number whose file does not
// exist yet and creates that file, empty, exclusively (no other caller gets the same name);
// it answers the number, or 0 on failure (ERROR_FILE_EXISTS when every number is taken).
// With another `unique` it only forms the name and answers `unique`.
uint32_t GetTempFileName(std::string_view directory, std::string_view prefix, uint32_t unique,
                         std::string* tempFileName);

}  // namespace platform
