#include <linux/sockios.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/msgloop/message_outbox.h"
#include "platform/msgloop/message_socket.h"
#include "platform/msgloop/message_wire.h"

namespace platform {

std::shared_ptr<MessageOutbox> MessageOutbox::Connect(const std::string& directory,
                                                      const std::string& name, int flusherEpoll,
                                                      uint64_t id) {
  const int fd = ConnectMessageSocket(directory, name);
  if (fd < 0) return nullptr;
  // Edge-triggered: each datagram the receiver reads wakes the flusher once, while watched.
  epoll_event event{};
  event.events = EPOLLET;
  event.data.u64 = id;
  if (::epoll_ctl(flusherEpoll, EPOLL_CTL_ADD, fd, &event) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<MessageOutbox>(
      new MessageOutbox(fd, flusherEpoll, id, directory + "/" + name));
}

MessageOutbox::MessageOutbox(int fd, int flusherEpoll, uint64_t id, std::string path)
    : m_fd(fd), m_flusherEpoll(flusherEpoll), m_id(id), m_path(std::move(path)) {}

// Closing the socket also takes it out of the flusher's epoll set.
MessageOutbox::~MessageOutbox() { ::close(m_fd); }

MessageOutbox::PostResult MessageOutbox::Post(const MSG& msg) {
  std::unique_lock<std::mutex> lock(m_pendingLock);
  if (m_broken) return PostResult::kBroken;
  if (m_pending.empty() && !ReceiverHasUnread()) {
    switch (SendDatagram(std::span<const MSG>(&msg, 1), &m_postDatagram)) {
      case Outcome::kSent:
        return PostResult::kSent;
      case Outcome::kFailed:
        m_broken = true;
        return PostResult::kBroken;
      case Outcome::kBusy:
        break;  // the receiver's queue is full of other senders' datagrams: wait in a batch
    }
  }
  if (m_pending.size() >= kPostedMessageLimit) return PostResult::kFull;
  m_pending.push_back(msg);
  if (m_pending.size() % kMaxMessagesPerDatagram == 0 && !m_sendTurnTaken) {
    SendBatches(lock, false);
  } else {
    UpdateWatch();
  }
  return PostResult::kBatched;
}

MessageOutbox::FlushResult MessageOutbox::OnReceiverRead() {
  std::unique_lock<std::mutex> lock(m_pendingLock);
  if (m_sendTurnTaken) {
    m_readDuringSend = true;
  } else {
    SendBatches(lock, false);
  }
  if (m_broken) return FlushResult::kBroken;
  return m_pending.empty() ? FlushResult::kDone : FlushResult::kWaiting;
}

MessageOutbox::FlushResult MessageOutbox::FlushAll() {
  std::unique_lock<std::mutex> lock(m_pendingLock);
  if (!m_sendTurnTaken) SendBatches(lock, true);
  if (m_broken) return FlushResult::kBroken;
  return m_pending.empty() ? FlushResult::kDone : FlushResult::kWaiting;
}

bool MessageOutbox::ReceiverHasUnread() const {
  int unread = 0;
  // A kernel without the count for this socket kind answers an error: every post then
  // leaves on its own, as if the receiver were always idle.
  if (::ioctl(m_fd, SIOCOUTQ, &unread) != 0) return false;
  // A datagram counts at least its own bytes. Less is the kernel's hold on the socket
  // while it wakes the flusher for a datagram just read: that one is gone already.
  return static_cast<size_t>(unread) >= kWireHeaderSize + kWireMessageSize;
}

MessageOutbox::Outcome MessageOutbox::SendDatagram(std::span<const MSG> messages,
                                                   std::vector<uint8_t>* datagram) const {
  EncodeDatagram(messages, datagram);
  for (;;) {
    if (::send(m_fd, datagram->data(), datagram->size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
      return Outcome::kSent;
    }
    if (errno == EINTR) continue;
    // A full receiver queue or send buffer: wait. Anything else: the receiver is gone.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) return Outcome::kBusy;
    return Outcome::kFailed;
  }
}

void MessageOutbox::SendBatches(std::unique_lock<std::mutex>& lock, bool always) {
  m_sendTurnTaken = true;
  do {
    m_readDuringSend = false;
    while (!m_broken && !m_pending.empty()) {
      if (!always && m_pending.size() < kMaxMessagesPerDatagram && ReceiverHasUnread()) break;
      const Outcome outcome = SendFirstBatch(lock);
      if (outcome == Outcome::kBusy) break;  // the socket wakes the flusher when it takes more
      if (outcome == Outcome::kFailed) {
        m_broken = true;
        m_pending.clear();
      }
    }
  } while (m_readDuringSend && !m_broken && !m_pending.empty());
  m_sendTurnTaken = false;
  UpdateWatch();
}

MessageOutbox::Outcome MessageOutbox::SendFirstBatch(std::unique_lock<std::mutex>& lock) {
  const auto count =
      static_cast<std::ptrdiff_t>(std::min(m_pending.size(), kMaxMessagesPerDatagram));
  m_batch.assign(m_pending.begin(), m_pending.begin() + count);
  lock.unlock();
  const Outcome outcome = SendDatagram(m_batch, &m_batchDatagram);
  lock.lock();
  if (outcome == Outcome::kSent) m_pending.erase(m_pending.begin(), m_pending.begin() + count);
  return outcome;
}

void MessageOutbox::UpdateWatch() {
  const bool watched = !m_pending.empty();
  if (m_watched == watched) return;
  m_watched = watched;
  epoll_event event{};
  // Watching: a wake-up for each datagram the receiver reads, and one at once when the
  // socket is writable already, so a read just before this call is not missed.
  event.events = watched ? EPOLLOUT | EPOLLET : EPOLLET;
  event.data.u64 = m_id;
  ::epoll_ctl(m_flusherEpoll, EPOLL_CTL_MOD, m_fd, &event);
}

}  // namespace platform
