// MessageSender: carries the posts of this process to windows of other processes.
//
// Each destination thread's socket gets one outbox here (message_outbox.h), shared by the
// process's threads: a post to an idle receiver leaves at once, posts to a busy one join a
// batch that leaves as one datagram when the receiver has read the previous one. A flusher
// thread, started with the first outbox, sends those batches. A window is looked up in the
// listing once; later posts check that it is still listed, which costs a look at the
// listing only after some window of its account has been removed (window_removal_count.h).
// A post to a window of another account than the sender's, unless the sender is the
// superuser, is refused here: the receiver would drop it (message_receiver.h).
// Process-wide, used from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/msgloop/message_outbox.h"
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
  // Sends every waiting batch now, as far as the receivers' sockets take them.
  void FlushWaiting();
  // Gives the waiting messages a short while to leave: the process is about to end.
  void FlushAtExit();

 private:
  struct Route {
    std::string root;
    std::shared_ptr<MessageOutbox> outbox;
    uint32_t accountId;         // whose listing holds the window
    uint64_t listedAtRemovals;  // that listing's removal count when the window was last listed
  };
  class Listing;

  MessageSender();
  // The outbox for a window, looked up and connected when not known; null when the window
  // does not exist (any more).
  std::shared_ptr<MessageOutbox> FindOutbox(const std::string& root, HWND hwnd);
  std::shared_ptr<MessageOutbox> ConnectOutbox(const std::string& root, HWND hwnd);
  // The listing of an account of `root`, opened again when the last post went to another
  // root; call with m_routesLock held.
  std::shared_ptr<Listing> ListingLocked(const std::string& root, uint32_t accountId);
  void Forget(const std::shared_ptr<MessageOutbox>& outbox);
  // False when the flusher thread cannot run: batches would never leave.
  bool EnsureFlusher();
  void RunFlusher();
  std::vector<std::shared_ptr<MessageOutbox>> Outboxes();

  int m_flusherEpoll = -1;
  int m_stopFd = -1;
  std::once_flag m_flusherStarted;
  std::thread m_flusher;  // joinable once started

  std::mutex m_routesLock;  // guards everything below
  std::unordered_map<HWND, Route> m_routes;
  std::unordered_map<std::string, std::shared_ptr<MessageOutbox>> m_outboxesByPath;
  std::unordered_map<uint64_t, std::shared_ptr<MessageOutbox>> m_outboxesById;
  uint64_t m_nextOutboxId = 1;
  std::string m_listingsRoot;  // the root last posted to, whose accounts' listings follow
  std::unordered_map<uint32_t, std::shared_ptr<Listing>> m_listings;
};

}  // namespace platform
