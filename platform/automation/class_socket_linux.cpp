/*
 * Creates, removes and connects to the per-class Unix sockets of class servers, naming each file
 * relative to an O_PATH directory descriptor. ListenClassSocket probes for a live server, then
 * binds and listens under a temporary name and renames it onto the class name. It records the
 * file's device and inode so that CloseClassListener removes only that same file.
 * ConnectClassSocket tries accounts in ServerAccountsInOrder order and stops at the first answer
 * other than "nobody listens". Each attempt checks that the peer's uid is the account that owns
 * the directory. Descriptor closes the descriptors on every early return.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/automation/class_socket.h"
#include "platform/msgloop/local_socket.h"
#include "platform/paths/paths.h"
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
  // Hands ownership to the caller, leaving the destructor nothing to close.
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

int OpenDirectory(const std::string& directory) {
  // The descriptor is used only to name entries relative to the directory, both in the *at calls
  // and in LocalSocketAddress.
  return ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Connects a new stream socket to `name` in the directory; -1 with errno set on failure.
int ConnectIn(int directoryFd, const std::string& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_un address = LocalSocketAddress(directoryFd, name);
  int result;
  // A connect interrupted by a signal is retried.
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // errno is saved around close, so the caller sees connect's error.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The accounts whose servers a client tries, in order: its own, the system's, the others.
std::vector<uint32_t> ServerAccountsInOrder(const std::string& root) {
  // Example: for euid 1000, with directories for 0, 1000 and 1001, the order is 1000, 0, 1001. For
  // euid 0, the system account appears only once.
  const uint32_t self = static_cast<uint32_t>(::geteuid());
  std::vector<uint32_t> accounts = {self};
  if (self != 0) accounts.push_back(0);
  for (uint32_t account : AccountsWithDirectories(root)) {
    if (account != self && account != 0) accounts.push_back(account);
  }
  return accounts;
}

bool PeerIsAccount(int fd, uint32_t accountId) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == accountId;
}

// Connects to the server of `clsid` that `accountId` runs; the error as ConnectClassSocket's.
Result<int> ConnectToAccountServer(const std::string& root, uint32_t accountId,
                                   const std::string& clsid) {
  const std::string directory = ClassSocketDirectory(root, accountId);
  Descriptor directoryFd(OpenDirectory(directory));
  if (directoryFd.Get() < 0) {
    // A directory that exists but may not be entered is access denied. Any other open failure
    // means this account has no server.
    if (errno == EACCES) return MakeError(E_ACCESSDENIED, "cannot enter " + directory);
    return MakeError(ERROR_FILE_NOT_FOUND, "no server listens for " + clsid);
  }
  Descriptor fd(ConnectIn(directoryFd.Get(), clsid));
  if (fd.Get() < 0) {
    switch (errno) {
      case ENOENT:
      // ECONNREFUSED is a socket file whose server has died.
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
  // Only the account itself can place a socket in its directory; this holds even where the
  // directory's modes were opened up.
  if (!PeerIsAccount(fd.Get(), accountId)) {
    return MakeError(E_ACCESSDENIED, "the server of " + clsid + " is not the account it claims");
  }
  return fd.Release();
}

}  // namespace

std::string ClassSocketDirectory(const std::string& root, uint32_t accountId) {
  return AccountDirectory(root, accountId) + "/run/com";
}

Result<ClassListener> ListenClassSocket(const std::string& root, const std::string& clsid) {
  // The temporary name carries the pid, so two servers starting at once do not bind the same name.
  // Both names must fit a socket address.
  const std::string temporary = clsid + "." + std::to_string(::getpid());
  if (!LocalSocketNameFits(clsid) || !LocalSocketNameFits(temporary)) {
    return MakeError(ERROR_INVALID_NAME, "class identifier unfit for a socket name: " + clsid);
  }
  const std::string directory = OwnRunDirectory(root, "com");
  if (directory.empty()) {
    return MakeError(ERROR_PATH_NOT_FOUND, "cannot create the socket directory under " + root);
  }
  Descriptor directoryFd(OpenDirectory(directory));
  if (directoryFd.Get() < 0) return MakeError(ERROR_PATH_NOT_FOUND, "cannot open " + directory);

  // A successful connect means a live server. Any failure, including a stale file, goes on to
  // replace that file.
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
  // Mode 0666 lets every account connect. The inode is recorded before the rename, which keeps it,
  // so it identifies the file under its final name.
  if (::fchmodat(directoryFd.Get(), temporary.c_str(), 0666, 0) != 0 ||
      ::listen(fd.Get(), SOMAXCONN) != 0 ||
      ::fstatat(directoryFd.Get(), temporary.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::renameat(directoryFd.Get(), temporary.c_str(), directoryFd.Get(), clsid.c_str()) != 0) {
    ::unlinkat(directoryFd.Get(), temporary.c_str(), 0);
    return MakeError(ERROR_ACCESS_DENIED, "cannot listen for " + clsid);
  }
  return ClassListener{fd.Release(), directory, clsid, info.st_dev, info.st_ino};
}

void CloseClassListener(ClassListener* listener) {
  // A listener that is already closed is left alone, so a second call does nothing.
  if (listener->fd < 0) return;
  Descriptor directoryFd(OpenDirectory(listener->directory));
  struct stat info {};
  // If another server has since renamed its own socket over the name, the inode differs and that
  // file is left in place.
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
  for (uint32_t account : ServerAccountsInOrder(root)) {
    Result<int> attempt = ConnectToAccountServer(root, account, clsid);
    // Example: with no directory for the caller's own account, the answer is ERROR_FILE_NOT_FOUND
    // and the system account is tried next. A connected descriptor or E_ACCESSDENIED ends the
    // search at once.
    if (attempt.code() != ERROR_FILE_NOT_FOUND) return attempt;
  }
  return MakeError(ERROR_FILE_NOT_FOUND, "no server listens for " + clsid);
}

}  // namespace platform
