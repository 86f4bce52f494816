// MessageReceiver: the socket through which one thread receives the messages that other
// processes post to its windows (message_socket.h). Datagrams from a process of another
// user than this one or the superuser, and malformed ones, are read and dropped. Lives on
// the owner thread; the socket file is removed with it.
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
  // Reads one datagram and appends its messages when it is admitted; false when no
  // datagram waits.
  bool Receive(std::vector<MSG>* messages);

 private:
  MessageReceiver(int fd, std::string root, std::string path);

  const int m_fd;
  const std::string m_root;
  const std::string m_path;
  std::vector<uint8_t> m_buffer;
};

}  // namespace platform
