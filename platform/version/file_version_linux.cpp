#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/errno_codes.h"
#include "platform/paths/paths.h"
#include "platform/version/file_version.h"
#include "platform/version/version_parsers.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

// An open file read with pread, so a file that shrinks meanwhile only fails a read.
class FileSource final : public version_internal::ByteSource {
 public:
  explicit FileSource(int fd) : m_fd(fd) {}
  bool Read(uint64_t offset, std::span<uint8_t> out) const override {
    size_t filled = 0;
    while (filled < out.size()) {
      if (offset + filled > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
      const ssize_t got = ::pread(m_fd, out.data() + filled, out.size() - filled,
                                  static_cast<off_t>(offset + filled));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      filled += static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int m_fd;
};

}  // namespace

Result<FileVersion> ReadFileVersion(const std::string& path) {
  const std::string hostPath = ResolvePath(path);
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return MakeError(WinErrorFromOpenErrno(errno), "failed to open " + hostPath);
  struct stat status {};
  Result<FileVersion> version = MakeError(ERROR_ACCESS_DENIED, "not a regular file: " + hostPath);
  // Only regular files: a directory, pipe or device has no version and may never end.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    version = version_internal::ParseFileVersionFrom(FileSource(fd));
    if (!version) version = MakeError(version.code(), version.error().context + ": " + hostPath);
  }
  ::close(fd);
  return version;
}

}  // namespace platform
