// Unix socket files of the host root, shared by the message sockets (run/msg) and the
// automation servers (run/com) of each account's directory. A socket address holds at most
// 107 bytes, so binding and connecting go through a descriptor of the directory
// (/proc/self/fd/<n>/<name>) and a root of any depth works. Free functions, thread-safe.
#pragma once

#include <sys/un.h>

#include <string>
#include <string_view>

namespace platform {

// True when `name` (one path component) fits a socket address behind a directory descriptor.
bool LocalSocketNameFits(std::string_view name);

// The address of `name` in the directory open as `directoryFd`, short whatever the path.
// The name must fit (LocalSocketNameFits).
sockaddr_un LocalSocketAddress(int directoryFd, std::string_view name);

}  // namespace platform
