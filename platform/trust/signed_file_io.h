// Inside the trust facility: opening a signed file and finding its signature, and writing a
// new file that replaces its destination atomically. Each object lives on one thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/trust/openssl_objects.h"
#include "platform/trust/signed_file_format.h"

namespace platform::trust_detail {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  int Get() const { return m_fd; }
  int Release();

 private:
  int m_fd;
};

// A regular file opened for reading, with its signature located.
class SignedFileReader {
 public:
  // `path` is a suite path; ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED (also for a directory)
  // or ERROR_READ_FAULT when it cannot be opened and located.
  static Result<SignedFileReader> Open(const std::string& path);

  const std::string& HostPath() const { return m_hostPath; }
  int Fd() const { return m_fd.Get(); }
  mode_t Mode() const { return m_mode; }
  const SignatureLocation& Location() const { return m_location; }
  bool IsSigned() const { return m_location.kind == SignatureLocation::Kind::kSigned; }
  // The signature block (kSigned only); ERROR_READ_FAULT when it cannot be read whole.
  Result<std::vector<uint8_t>> ReadSignature() const;
  // The content bytes (all bytes before the signature).
  ContentRange Content() const { return ContentRange{Fd(), nullptr, 0, m_location.contentLength}; }

 private:
  std::string m_hostPath;
  UniqueFd m_fd;
  mode_t m_mode = 0;
  SignatureLocation m_location;
};

// A new file written beside its destination and renamed over it by Commit, so that readers
// see the old file or the complete new one, and a failure leaves the destination untouched.
class ReplacementFile {
 public:
  // `path` is a suite path; the file gets permission bits `mode`.
  static Result<ReplacementFile> Create(const std::string& path, mode_t mode);
  ReplacementFile(ReplacementFile&& other) noexcept;
  ~ReplacementFile();  // removes the temporary file unless committed

  // Appends bytes; ERROR_WRITE_FAULT (or the errno's code) on failure.
  Status Write(const void* bytes, size_t length);
  // Appends the bytes of `range` (a range of a file), also writing each block to `alsoTo`
  // when it is given.
  Status CopyFrom(ContentRange range, BIO* alsoTo);
  // Flushes the file to disk and renames it over the destination.
  Status Commit();

 private:
  ReplacementFile() = default;

  std::string m_destination;
  std::string m_temporary;
  UniqueFd m_fd;
  bool m_committed = false;
};

}  // namespace platform::trust_detail
