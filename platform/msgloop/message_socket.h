// The datagram sockets that carry messages between processes: one per message-loop thread
// at <root>/users/<uid>/run/msg/<pid>.<tid>, in the directory of the thread's account, which
// only that account may change (paths.h). Every account may send to a socket (mode 0666);
// the receiver admits what its account allows by the sender's credentials
// (message_receiver.h), and senders refuse up front what it would drop. A socket address
// holds at most 107 bytes, so binding and connecting go through a descriptor of the
// directory (/proc/self/fd/<n>/<name>) and a root of any depth works. Free functions,
// thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

std::string MessageSocketDirectory(const std::string& root, uint32_t accountId);
std::string MessageSocketName(uint32_t processId, uint32_t threadId);

// A bound, non-blocking datagram socket that receives the senders' credentials, in the
// calling account's directory under `root`, created when missing. Removes socket files of
// threads that have ended on the way. -1 on failure.
int BindMessageSocket(const std::string& root, const std::string& name);
// A non-blocking datagram socket connected to directory/name; -1 (errno set) on failure.
int ConnectMessageSocket(const std::string& directory, const std::string& name);

}  // namespace platform
