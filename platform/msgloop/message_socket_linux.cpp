/*
 * Creates and connects the per-thread datagram sockets that carry posted messages between
 * processes. Each socket is named "<pid>.<tid>" inside an account's run/msg directory.
 * BindMessageSocket opens that directory as a descriptor, deletes the sockets of threads that no
 * longer exist (checked through /proc), and binds a fresh non-blocking socket that receives sender
 * credentials and is open to every account for sending. ConnectMessageSocket gives a sender a
 * socket connected to one such name. Both address the socket relative to the directory descriptor
 * and answer -1 on failure.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/msgloop/local_socket.h"
#include "platform/msgloop/message_socket.h"
#include "platform/paths/paths.h"

namespace platform {
namespace {

// True when "<pid>.<tid>" names a thread that still runs.
bool ThreadRuns(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return true;  // not one of ours: leave it
  uint32_t pid = 0;
  uint32_t tid = 0;
  auto [pidEnd, pidError] = std::from_chars(name.data(), name.data() + dot, pid);
  auto [tidEnd, tidError] = std::from_chars(name.data() + dot + 1, name.data() + name.size(), tid);
  if (pidError != std::errc() || tidError != std::errc() || tidEnd != name.data() + name.size()) {
    return true;
  }
  // /proc/<pid>/task/<tid> exists only while that thread lives; for example "812.815" is checked
  // as /proc/812/task/815.
  const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
  return ::access(task.c_str(), F_OK) == 0;
}

void RemoveEndedThreadSockets(int directoryFd) {
  // directoryFd is an O_PATH descriptor, which cannot be listed, so "." is reopened relative to it
  // for reading; fdopendir then owns listFd, and closedir closes it.
  const int listFd = ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return;
  }
  while (dirent* item = ::readdir(dir)) {
    // Names starting with '.' (including . and ..) are skipped, and unlink failures are ignored.
    if (item->d_name[0] != '.' && !ThreadRuns(item->d_name)) {
      ::unlinkat(directoryFd, item->d_name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace

std::string MessageSocketDirectory(const std::string& root, uint32_t accountId) {
  return AccountDirectory(root, accountId) + "/run/msg";
}

std::string MessageSocketName(uint32_t processId, uint32_t threadId) {
  return std::to_string(processId) + "." + std::to_string(threadId);
}

int BindMessageSocket(const std::string& root, const std::string& name) {
  const std::string directory = OwnRunDirectory(root, "msg");
  // Answers -1 before touching the directory when the name does not fit a socket address or the
  // run directory could not be had.
  if (!LocalSocketNameFits(name) || directory.empty()) return -1;
  const int directoryFd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) return -1;
  // Stale sockets of ended threads are removed on every bind, so the directory does not keep one
  // file per finished thread.
  RemoveEndedThreadSockets(directoryFd);
  ::unlinkat(directoryFd, name.c_str(), 0);  // a socket left by an ended thread of that number

  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  const sockaddr_un address = LocalSocketAddress(directoryFd, name);
  // SO_PASSCRED has the kernel attach the sender's credentials, by which the receiver drops posts
  // from other accounts; bind would fail if a file of that name still existed, which the unlink
  // above prevents.
  if (fd >= 0 && (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
                  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)) {
    ::close(fd);
    fd = -1;
  }
  // Mode 0666 lets processes of any account connect and send; who may post is decided by
  // credentials at the receiver, and a failed chmod does not fail the bind.
  if (fd >= 0) ::fchmodat(directoryFd, name.c_str(), 0666, 0);
  ::close(directoryFd);
  return fd;
}

int ConnectMessageSocket(const std::string& directory, const std::string& name) {
  if (!LocalSocketNameFits(name)) {
    // ENAMETOOLONG lets the caller tell an unusable name from a socket that is absent.
    errno = ENAMETOOLONG;
    return -1;
  }
  const int directoryFd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) return -1;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const sockaddr_un address = LocalSocketAddress(directoryFd, name);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // errno is saved around each close, so the caller sees the error of connect or open, not of
    // close.
    const int error = errno;
    ::close(fd);
    errno = error;
    fd = -1;
  }
  const int error = errno;
  ::close(directoryFd);
  errno = error;
  return fd;
}

}  // namespace platform
