#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/automation/class_socket.h"
#include "platform/msgloop/local_socket.h"
#include "platform/win_codes.h"

namespace platform {
namespace {

// A descriptor closed at the end of the scope unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return m_fd; }
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

int OpenDirectory(const std::string& directory) {
  return ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Connects a new stream socket to `name` in the directory; -1 with errno set on failure.
int ConnectIn(int directoryFd, const std::string& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_un address = LocalSocketAddress(directoryFd, name);
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

std::string ClassSocketDirectory(const std::string& root) { return root + "/run/com"; }

Result<ClassListener> ListenClassSocket(const std::string& root, const std::string& clsid) {
  const std::string directory = ClassSocketDirectory(root);
  const std::string temporary = clsid + "." + std::to_string(::getpid());
  if (!LocalSocketNameFits(clsid) || !LocalSocketNameFits(temporary)) {
    return MakeError(ERROR_INVALID_NAME, "class identifier unfit for a socket name: " + clsid);
  }
  if (!EnsureOwnerOnlyDirectory(directory)) {
    return MakeError(ERROR_PATH_NOT_FOUND, "cannot create " + directory);
  }
  Descriptor directoryFd(OpenDirectory(directory));
  if (directoryFd.Get() < 0) return MakeError(ERROR_PATH_NOT_FOUND, "cannot open " + directory);

  const int probe = ConnectIn(directoryFd.Get(), clsid);
  if (probe >= 0) {
    ::close(probe);
    return MakeError(ERROR_ALREADY_EXISTS, "a server already listens for " + clsid);
  }
  // Bound and listening under a name of its own first, then renamed over whatever file is
  // left: clients never find a socket that does not accept yet.
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  ::unlinkat(directoryFd.Get(), temporary.c_str(), 0);
  const sockaddr_un address = LocalSocketAddress(directoryFd.Get(), temporary);
  if (fd.Get() < 0 ||
      ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return MakeError(ERROR_ACCESS_DENIED, "cannot bind the socket for " + clsid);
  }
  struct stat info {};
  if (::fchmodat(directoryFd.Get(), temporary.c_str(), 0600, 0) != 0 ||
      ::listen(fd.Get(), SOMAXCONN) != 0 ||
      ::fstatat(directoryFd.Get(), temporary.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::renameat(directoryFd.Get(), temporary.c_str(), directoryFd.Get(), clsid.c_str()) != 0) {
    ::unlinkat(directoryFd.Get(), temporary.c_str(), 0);
    return MakeError(ERROR_ACCESS_DENIED, "cannot listen for " + clsid);
  }
  return ClassListener{fd.Release(), directory, clsid, info.st_dev, info.st_ino};
}

void CloseClassListener(ClassListener* listener) {
  if (listener->fd < 0) return;
  Descriptor directoryFd(OpenDirectory(listener->directory));
  struct stat info {};
  if (directoryFd.Get() >= 0 &&
      ::fstatat(directoryFd.Get(), listener->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      info.st_dev == listener->device && info.st_ino == listener->inode) {
    ::unlinkat(directoryFd.Get(), listener->name.c_str(), 0);
  }
  ::close(listener->fd);
  listener->fd = -1;
}

Result<int> ConnectClassSocket(const std::string& root, const std::string& clsid) {
  if (!LocalSocketNameFits(clsid)) {
    return MakeError(ERROR_INVALID_NAME, "class identifier unfit for a socket name: " + clsid);
  }
  const std::string directory = ClassSocketDirectory(root);
  Descriptor directoryFd(OpenDirectory(directory));
  if (directoryFd.Get() < 0) {
    if (errno == EACCES) return MakeError(E_ACCESSDENIED, "cannot enter " + directory);
    return MakeError(ERROR_FILE_NOT_FOUND, "no server listens for " + clsid);
  }
  Descriptor fd(ConnectIn(directoryFd.Get(), clsid));
  if (fd.Get() < 0) {
    switch (errno) {
      case ENOENT:
      case ECONNREFUSED:
        return MakeError(ERROR_FILE_NOT_FOUND, "no server listens for " + clsid);
      case EACCES:
      case EPERM:
        return MakeError(E_ACCESSDENIED, "may not connect to the server of " + clsid);
      default:
        return MakeError(CO_E_SERVER_EXEC_FAILURE, "cannot connect to the server of " + clsid +
                                                       ": errno " + std::to_string(errno));
    }
  }
  if (!PeerAdmitted(fd.Get(), root)) {
    return MakeError(E_ACCESSDENIED, "the server of " + clsid + " runs as another user");
  }
  return fd.Release();
}

bool PeerAdmitted(int fd, const std::string& root) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  if (credentials.uid == 0) return true;
  struct stat info {};
  return ::stat(root.c_str(), &info) == 0 && info.st_uid == credentials.uid;
}

}  // namespace platform
