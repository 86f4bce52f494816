// MessageReceiver: the socket through which one thread receives the messages that other
// processes post to its windows (message_socket.h). One read takes up to
// kDatagramsPerReceive datagrams, and each datagram carries a batch of messages from one
// sender. Only the superuser and this process's own user may post to its windows:
// datagrams from a process of another user, and malformed ones, are read and dropped. Lives on the
// owner thread; the socket file is removed with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/msgloop/msgloop.h"

namespace platform {

class MessageReceiver {
 public:
  // The socket of thread `threadId` of this process under `root`; null on failure.
  static std::unique_ptr<MessageReceiver> Bind(const std::string& root, uint32_t threadId);
  ~MessageReceiver();
  MessageReceiver(const MessageReceiver&) = delete;
  MessageReceiver& operator=(const MessageReceiver&) = delete;

  int Descriptor() const { return m_fd; }
  const std::string& Root() const { return m_root; }
  // Reads the datagrams that wait, up to kDatagramsPerReceive in one call, and appends the
  // messages of each admitted one in order. Answers how many datagrams it read: fewer than
  // kDatagramsPerReceive means none was left at that moment.
  size_t Receive(std::vector<MSG>* messages);

  static constexpr size_t kDatagramsPerReceive = 8;

 private:
  struct Slot;

  MessageReceiver(int fd, std::string root, std::string path);

  const int m_fd;
  const std::string m_root;
  const std::string m_path;
  std::vector<Slot> m_slots;  // one per datagram of a read
};

}  // namespace platform
