// MessageOutbox: the connected socket from this process to one receiving thread, and the
// messages waiting to go through it.
//
// A post leaves at once as a datagram of its own when the receiver has read everything sent
// to it before. While an earlier datagram is still unread (the socket's SIOCOUTQ counts the
// bytes the receiver has not consumed), the message joins the batch waiting here instead of
// costing a send of its own, and the batch leaves as one datagram the moment the receiver
// reads the earlier one: the socket then wakes the flusher, which sends it. The receiver
// reads its datagrams in turn anyway, so a batched message reaches it as early as a
// datagram of its own would have, and a burst costs one send per read instead of one per
// message. A batch that reaches kMaxMessagesPerDatagram cannot grow and leaves at once, as
// far as the receiver's socket takes it. At most kPostedMessageLimit messages wait here;
// beyond that a post fails.
//
// Batches leave in posting order: one thread at a time sends them (the one that holds the
// send turn), with the lock released during the send so posts need not wait for it. The
// flusher watches the socket in its epoll set (tag: the outbox's id) only while messages
// wait; the outbox starts and stops that watch itself.
// Any thread: posts from any thread, OnReceiverRead from the flusher thread, one lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/msgloop/msgloop.h"

namespace platform {

class MessageOutbox {
 public:
  enum class PostResult { kSent, kBatched, kFull, kBroken };
  enum class FlushResult { kDone, kWaiting, kBroken };

  // Connects to the socket `name` in `directory` and registers it, unwatched, in the
  // flusher's epoll set `flusherEpoll` with the tag `id`; null on failure.
  static std::shared_ptr<MessageOutbox> Connect(const std::string& directory,
                                                const std::string& name, int flusherEpoll,
                                                uint64_t id);
  ~MessageOutbox();
  MessageOutbox(const MessageOutbox&) = delete;
  MessageOutbox& operator=(const MessageOutbox&) = delete;

  uint64_t Id() const { return m_id; }
  const std::string& Path() const { return m_path; }
  int Descriptor() const { return m_fd; }

  PostResult Post(const MSG& msg);
  // The flusher, woken by the socket: the receiver has read a datagram (or can take one
  // again), so the waiting batch may leave.
  FlushResult OnReceiverRead();
  // At the end of the process: sends every waiting message now, as far as the receiver's
  // socket takes them, unread datagrams or not. kWaiting when some still wait.
  FlushResult FlushAll();

 private:
  enum class Outcome { kSent, kBusy, kFailed };

  MessageOutbox(int fd, int flusherEpoll, uint64_t id, std::string path);
  // True while a datagram sent through the socket waits unread at the receiver.
  bool ReceiverHasUnread() const;
  Outcome SendDatagram(std::span<const MSG> messages, std::vector<uint8_t>* datagram) const;
  // Takes the send turn and sends the batches that may leave now: full ones always, the
  // last one when the receiver has read everything (`always`: whatever waits). Call with
  // the lock held and the turn free; the lock is released during each send.
  void SendBatches(std::unique_lock<std::mutex>& lock, bool always);
  // Sends the first batch of the waiting messages and removes it once sent.
  Outcome SendFirstBatch(std::unique_lock<std::mutex>& lock);
  // The flusher watches the socket exactly while messages wait; call with the lock held.
  void UpdateWatch();

  const int m_fd;
  const int m_flusherEpoll;
  const uint64_t m_id;
  const std::string m_path;

  std::mutex m_pendingLock;  // guards everything below
  std::deque<MSG> m_pending;
  bool m_watched = false;
  bool m_broken = false;
  // A thread sends batches (outside the lock); the others only queue behind them.
  bool m_sendTurnTaken = false;
  // The receiver read something while the turn was taken: its holder looks again.
  bool m_readDuringSend = false;
  std::vector<uint8_t> m_postDatagram;  // a post's own datagram

  // The turn holder's, used outside the lock.
  std::vector<MSG> m_batch;
  std::vector<uint8_t> m_batchDatagram;
};

}  // namespace platform
