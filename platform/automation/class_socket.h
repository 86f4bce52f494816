// The sockets of class factories: a running server listens for each class it serves on the
// Unix stream socket <root>/users/<uid>/run/com/<CLSID> (the canonical class identifier) in
// its account's directory, which only that account may change (paths.h). Every account may
// connect (mode 0666): the server checks each peer against the class's access descriptor
// (class_access.h), and the client checks that the server is the account whose directory
// holds the socket. A client looks for a server of its own account first, then the
// system's, then any other account's, so a program started by the user reaches the
// machine's service when no server of its own runs. Roots of any depth work
// (local_socket.h). Free functions, thread-safe.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/result.h"

namespace platform {

std::string ClassSocketDirectory(const std::string& root, uint32_t accountId);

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

// Connects to a server of the class (blocking) and checks the server's credentials.
// ERROR_FILE_NOT_FOUND when nobody listens (no file, or a file nobody listens on),
// E_ACCESSDENIED when the socket may not be reached or the server is not the account whose
// directory holds it, CO_E_SERVER_EXEC_FAILURE for any other failure.
Result<int> ConnectClassSocket(const std::string& root, const std::string& clsid);

}  // namespace platform
