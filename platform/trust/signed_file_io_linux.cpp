#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/paths/paths.h"
#include "platform/trust/signed_file_io.h"
#include "platform/win_codes.h"

namespace platform::trust_detail {
namespace {

// Large enough that a file of hundreds of MB takes few system calls, small enough to stay on
// the heap without notice.
constexpr size_t kCopyBlockSize = 64 * 1024;

// The Windows code for an errno value of a file operation; `fallback` for other values.
int32_t WinErrorFromErrno(int error, int32_t fallback) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
      return ERROR_INVALID_NAME;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return fallback;
  }
}

Error ErrnoError(int32_t fallback, std::string context) {
  return MakeError(WinErrorFromErrno(errno, fallback), std::move(context));
}

// Reads the whole of `want` bytes at `offset`; false on an error or an early end.
bool ReadFully(int fd, uint64_t offset, uint8_t* buffer, size_t want) {
  while (want > 0) {
    const ssize_t got = ::pread(fd, buffer, want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    offset += static_cast<uint64_t>(got);
    want -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (m_fd >= 0) ::close(m_fd);
}

int UniqueFd::Release() {
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

Result<SignedFileReader> SignedFileReader::Open(const std::string& path) {
  SignedFileReader reader;
  reader.m_hostPath = ResolvePath(path);
  const std::string& hostPath = reader.m_hostPath;
  // Non-blocking, so that a path naming a FIFO fails below instead of waiting for a writer.
  reader.m_fd = UniqueFd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (reader.Fd() < 0) return ErrnoError(ERROR_READ_FAULT, "failed to open " + hostPath);
  struct stat info;
  if (::fstat(reader.Fd(), &info) != 0)
    return ErrnoError(ERROR_READ_FAULT, "failed to stat " + hostPath);
  if (!S_ISREG(info.st_mode)) return MakeError(ERROR_ACCESS_DENIED, "not a file: " + hostPath);
  reader.m_mode = info.st_mode & 07777;

  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(size, kSignatureTrailerSize));
  uint8_t tail[kSignatureTrailerSize];
  if (!ReadFully(reader.Fd(), size - tailSize, tail, tailSize)) {
    return MakeError(ERROR_READ_FAULT, "failed to read the end of " + hostPath);
  }
  reader.m_location = LocateSignature({tail, tailSize}, size);
  return reader;
}

Result<std::vector<uint8_t>> SignedFileReader::ReadSignature() const {
  std::vector<uint8_t> signature(static_cast<size_t>(m_location.signatureLength));
  if (!ReadFully(Fd(), m_location.contentLength, signature.data(), signature.size())) {
    return MakeError(ERROR_READ_FAULT, "failed to read the signature of " + m_hostPath);
  }
  return signature;
}

Result<ReplacementFile> ReplacementFile::Create(const std::string& path, mode_t mode) {
  ReplacementFile file;
  file.m_destination = ResolvePath(path);
  const size_t separator = file.m_destination.rfind('/');
  const std::string directory =
      separator == std::string::npos ? "." : file.m_destination.substr(0, separator);
  std::string pattern = directory + "/.signing-XXXXXX";
  file.m_fd = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (file.m_fd.Get() < 0) {
    return ErrnoError(ERROR_WRITE_FAULT, "failed to create a file in " + directory);
  }
  file.m_temporary = pattern;
  if (::fchmod(file.m_fd.Get(), mode) != 0) {
    return ErrnoError(ERROR_WRITE_FAULT, "failed to set the mode of " + pattern);
  }
  return file;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : m_destination(std::move(other.m_destination)),
      m_temporary(std::move(other.m_temporary)),
      m_fd(std::move(other.m_fd)),
      m_committed(other.m_committed) {
  other.m_committed = true;  // the moved-from object owns no file any more
}

ReplacementFile::~ReplacementFile() {
  if (!m_committed && !m_temporary.empty()) ::unlink(m_temporary.c_str());
}

Status ReplacementFile::Write(const void* bytes, size_t length) {
  const auto* cursor = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    const ssize_t written = ::write(m_fd.Get(), cursor, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return ErrnoError(ERROR_WRITE_FAULT, "failed to write " + m_temporary);
    cursor += written;
    length -= static_cast<size_t>(written);
  }
  return Ok{};
}

Status ReplacementFile::CopyFrom(ContentRange range, BIO* alsoTo) {
  std::vector<uint8_t> block(kCopyBlockSize);
  while (range.position < range.end) {
    const size_t length =
        static_cast<size_t>(std::min<uint64_t>(block.size(), range.end - range.position));
    if (!ReadFully(range.fd, range.position, block.data(), length)) {
      return MakeError(ERROR_READ_FAULT, "failed to read the content to copy");
    }
    if (alsoTo &&
        BIO_write(alsoTo, block.data(), static_cast<int>(length)) != static_cast<int>(length)) {
      return MakeError(ERROR_INVALID_FUNCTION,
                       "failed to digest the content: " + TakeOpenSslError());
    }
    if (Status written = Write(block.data(), length); !written) return written;
    range.position += length;
  }
  return Ok{};
}

Status ReplacementFile::Commit() {
  if (::fsync(m_fd.Get()) != 0)
    return ErrnoError(ERROR_WRITE_FAULT, "failed to flush " + m_temporary);
  if (::close(m_fd.Release()) != 0) {
    return ErrnoError(ERROR_WRITE_FAULT, "failed to close " + m_temporary);
  }
  if (::rename(m_temporary.c_str(), m_destination.c_str()) != 0) {
    return ErrnoError(ERROR_WRITE_FAULT, "failed to replace " + m_destination);
  }
  m_committed = true;
  return Ok{};
}

}  // namespace platform::trust_detail
