/*
 * Saves and loads shell link files on the host file system. SaveShellLink formats the link, writes
 * it to a temporary file beside the target, flushes it to disk and renames it over the target.
 * LoadShellLink reads at most one block past the size limit and leaves all checks of the text to
 * ParseShellLink.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/paths/paths.h"
#include "platform/shell/shell_link.h"

namespace platform {
namespace {

bool WriteAll(int descriptor, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(descriptor, data.data(), data.size());
    // An interrupted write is retried.
    if (written < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as a failure, so the loop cannot spin forever.
    if (written <= 0) return false;
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

Status SaveShellLink(std::string_view path, const ShellLink& link) {
  Result<std::string> text = FormatShellLink(link);
  if (!text) return text.error();
  const std::string target = ResolvePath(path);
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash);
  // A temporary file in the same directory, renamed over the link once it is complete.
  std::string temporary = directory + "/.shell-link-XXXXXX";
  // mkostemp replaces the XXXXXX in place. The same directory keeps the rename on one file system,
  // where it happens in a single step. A path without "/" uses ".".
  const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) {
    return MakeError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED,
                     "failed to write shell link " + target);
  }
  // mkostemp creates the file with mode 0600, so 0644 is set explicitly. fsync puts the bytes on
  // disk before the name can point at them.
  const bool written =
      WriteAll(descriptor, *text) && ::fchmod(descriptor, 0644) == 0 && ::fsync(descriptor) == 0;
  ::close(descriptor);
  // After any failure the temporary file is removed, and the old link stays as it was.
  if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return MakeError(ERROR_WRITE_FAULT, "failed to write shell link " + target);
  }
  return Ok{};
}

Result<ShellLink> LoadShellLink(std::string_view path) {
  const std::string source = ResolvePath(path);
  const int descriptor = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return MakeError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED,
                     "failed to open shell link " + source);
  }
  // One byte more than a link may hold, so that a larger file is seen as one.
  std::string text;
  // Text is read in 4096-byte blocks.
  char block[4096];
  ssize_t got = 0;
  // The loop stops at end of file or once the text exceeds 65536 bytes. It may read up to one
  // block beyond that, and the parser then refuses the text as too large.
  while (text.size() <= kShellLinkMaximumSize &&
         (got = ::read(descriptor, block, sizeof block)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(block, static_cast<size_t>(got));
  }
  ::close(descriptor);
  // Only a read error leaves `got` negative; stopping at the size limit leaves it positive.
  if (got < 0) return MakeError(ERROR_READ_FAULT, "failed to read shell link " + source);
  return ParseShellLink(text);
}

}  // namespace platform
