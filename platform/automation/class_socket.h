// The sockets of class factories: a running server listens for each class it serves on the
// Unix stream socket <root>/run/com/<CLSID> (the canonical class identifier). run/com is
// created with mode 0700 and each socket with mode 0600, so only the root's owner and the
// superuser reach them; both ends also check the peer's credentials, which admit the
// superuser and the owner of the root directory. Roots of any depth work (local_socket.h).
// Free functions, thread-safe.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/result.h"

namespace platform {

std::string ClassSocketDirectory(const std::string& root);

// A listening socket and the file it is bound to.
struct ClassListener {
  int fd = -1;
  std::string directory;
  std::string name;
  dev_t device = 0;  // identity of the socket file, so only our own file is removed
  ino_t inode = 0;
};

// Listens for `clsid` under `root`. A socket file nobody listens on (a server that died) is
// replaced; ERROR_ALREADY_EXISTS when a server listens there. The socket is non-blocking.
Result<ClassListener> ListenClassSocket(const std::string& root, const std::string& clsid);
// Closes the socket and removes its file when the file is still this listener's.
void CloseClassListener(ClassListener* listener);

// Connects to the class's socket (blocking) and checks the server's credentials.
// ERROR_FILE_NOT_FOUND when nobody listens (no file, or a file nobody listens on),
// E_ACCESSDENIED when the socket may not be reached or the server is not admitted,
// CO_E_SERVER_EXEC_FAILURE for any other failure.
Result<int> ConnectClassSocket(const std::string& root, const std::string& clsid);

// True when the process at the other end of a connected socket is the superuser or the owner
// of `root`.
bool PeerAdmitted(int fd, const std::string& root);

}  // namespace platform
