// The datagram sockets that carry messages between processes: one per message-loop thread
// at <root>/run/msg/<pid>.<tid>, in a directory only the root's owner and the superuser may
// enter. A socket address holds at most 107 bytes, so binding and connecting go through a
// descriptor of the directory (/proc/self/fd/<n>/<name>) and a root of any depth works.
// Free functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

std::string MessageSocketDirectory(const std::string& root);
std::string MessageSocketName(uint32_t processId, uint32_t threadId);

// A bound, non-blocking datagram socket that receives the senders' credentials, in a
// directory created owner-only when missing. Removes socket files of threads that have
// ended on the way. -1 on failure.
int BindMessageSocket(const std::string& directory, const std::string& name);
// A non-blocking datagram socket connected to directory/name; -1 (errno set) on failure.
int ConnectMessageSocket(const std::string& directory, const std::string& name);

}  // namespace platform
