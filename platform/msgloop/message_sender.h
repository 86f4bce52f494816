// MessageSender: carries the posts of this process to windows of other processes.
//
// Each destination thread's socket gets one connected socket here (an outbox), shared by
// the process's threads. While the receiver keeps up, a message leaves at once as its own
// datagram. When the receiver's socket is full, messages wait in the outbox in posting
// order, up to kPostedMessageLimit (beyond that a post fails), and a flusher thread sends
// them in batches of up to kMaxMessagesPerDatagram as soon as the receiver reads, so a
// burst costs few datagrams and nothing waits for the poster's next call. A window is
// looked up in the listing once and then only checked for existence on every post.
// Process-wide, used from any thread; the flusher thread starts at the first wait.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/msgloop/msgloop.h"

namespace platform {

class MessageSender {
 public:
  static MessageSender& Instance();
  // Stops the flusher, then gives messages still waiting a short while to leave.
  ~MessageSender();
  MessageSender(const MessageSender&) = delete;
  MessageSender& operator=(const MessageSender&) = delete;

  // Posts to a window of another process listed under `root`. False when the window does
  // not exist, its process has ended, the sender may not reach it, or its queue is full.
  bool Post(const std::string& root, const MSG& msg);

 private:
  class Outbox;
  struct Route {
    std::string root;
    std::shared_ptr<Outbox> outbox;
  };
  struct WindowsDirectory;

  MessageSender();
  // The outbox for a window, looked up and connected when not known; null when the window
  // does not exist (any more).
  std::shared_ptr<Outbox> FindOutbox(const std::string& root, HWND hwnd);
  std::shared_ptr<Outbox> ConnectOutbox(const std::string& root, HWND hwnd);
  bool EntryExists(const std::string& root, HWND hwnd);
  void Forget(const std::shared_ptr<Outbox>& outbox);
  // Asks the flusher to send the outbox's waiting messages when its receiver can take them.
  void Arm(const Outbox& outbox);
  void RunFlusher();
  void FlushAtExit();

  int m_flusherEpoll = -1;
  int m_stopFd = -1;
  std::once_flag m_flusherStarted;
  std::thread m_flusher;

  std::mutex m_routesLock;  // guards everything below
  std::unordered_map<HWND, Route> m_routes;
  std::unordered_map<std::string, std::shared_ptr<Outbox>> m_outboxesByPath;
  std::unordered_map<uint64_t, std::shared_ptr<Outbox>> m_outboxesById;
  uint64_t m_nextOutboxId = 1;
  std::shared_ptr<WindowsDirectory> m_windowsDirectory;  // of the root last posted to
};

}  // namespace platform
