/*
 * Keeps one thread's posted messages and tasks in a deque behind a mutex, and a process-wide map
 * from thread id to a weak pointer lets any thread find that queue. A post appends under the lock
 * and writes the eventfd only when the queue was empty, so one wake-up stands for everything
 * queued after it, and the owner must take all of it once awake. Only messages count toward
 * kPostedMessageLimit. Close refuses later posts, drops what waits and unlists the queue.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "platform/clock/clock.h"
#include "platform/msgloop/message_queue.h"

namespace platform {
namespace {

// The listed queues of the process by thread id. Process-wide by nature (any thread may
// post to any thread); guarded by its lock.
struct ThreadQueues {
  std::mutex m_queuesLock;
  // A weak pointer keeps the map from holding a queue alive: ForThread answers null once its last
  // owner releases it, even before Close.
  std::unordered_map<uint32_t, std::weak_ptr<MessageQueue>> m_queues;
};

ThreadQueues& Directory() {
  static ThreadQueues directory;
  return directory;
}

}  // namespace

std::shared_ptr<MessageQueue> MessageQueue::Create(uint32_t threadId) {
  const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) return nullptr;
  std::shared_ptr<MessageQueue> queue(new MessageQueue(threadId, wakeFd));
  ThreadQueues& directory = Directory();
  std::lock_guard<std::mutex> lock(directory.m_queuesLock);
  // A second Create for the same thread id replaces the entry.
  directory.m_queues[threadId] = queue;
  return queue;
}

std::shared_ptr<MessageQueue> MessageQueue::ForThread(uint32_t threadId) {
  ThreadQueues& directory = Directory();
  std::lock_guard<std::mutex> lock(directory.m_queuesLock);
  auto found = directory.m_queues.find(threadId);
  return found == directory.m_queues.end() ? nullptr : found->second.lock();
}

MessageQueue::MessageQueue(uint32_t threadId, int wakeFd)
    : m_threadId(threadId), m_wakeFd(wakeFd) {}

MessageQueue::~MessageQueue() { ::close(m_wakeFd); }

bool MessageQueue::Post(const MSG& msg) {
  Item item{msg, {}};
  // A posted message gets the time of posting, while AppendReceived gives received ones the time
  // they arrive here.
  item.msg.time = GetTickCount();
  return Push(std::move(item), true);
}

bool MessageQueue::PostTask(std::function<void()> task) {
  if (!task) return false;
  return Push(Item{MSG{}, std::move(task)}, false);
}

bool MessageQueue::Push(Item item, bool limited) {
  bool wasEmpty = false;
  {
    std::lock_guard<std::mutex> lock(m_itemsLock);
    if (m_closed || (limited && m_messageCount >= kPostedMessageLimit)) return false;
    wasEmpty = m_items.empty();
    if (!item.task) ++m_messageCount;
    m_items.push_back(std::move(item));
  }
  // Only the first item needs a wake-up: the owner takes everything queued once awake.
  if (wasEmpty) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_wakeFd, &one, sizeof one);
  }
  return true;
}

void MessageQueue::AppendReceived(std::vector<MSG>* messages) {
  if (messages->empty()) return;
  const uint32_t now = GetTickCount();
  std::lock_guard<std::mutex> lock(m_itemsLock);
  for (MSG& msg : *messages) {
    msg.time = now;
    m_items.push_back(Item{msg, {}});
  }
  // Received messages raise the count without the limit check, so they also make later local posts
  // hit the limit sooner.
  m_messageCount += messages->size();
}

MessageQueue::Taken MessageQueue::Take(bool remove, MSG* msg, std::function<void()>* task) {
  std::lock_guard<std::mutex> lock(m_itemsLock);
  if (m_items.empty()) return Taken::kNothing;
  Item& front = m_items.front();
  if (front.task) {
    *task = std::move(front.task);
    m_items.pop_front();
    return Taken::kTask;
  }
  *msg = front.msg;
  if (remove) {
    m_items.pop_front();
    --m_messageCount;
  }
  return Taken::kMessage;
}

void MessageQueue::Purge(HWND hwnd) {
  std::lock_guard<std::mutex> lock(m_itemsLock);
  const size_t before = m_items.size();
  std::erase_if(m_items, [hwnd](const Item& item) { return !item.task && item.msg.hwnd == hwnd; });
  // Only messages are erased, so the size difference is their number: with 5 items and 2 messages
  // for `hwnd`, the count drops by 2.
  m_messageCount -= before - m_items.size();
}

size_t MessageQueue::Size() const {
  std::lock_guard<std::mutex> lock(m_itemsLock);
  return m_items.size();
}

void MessageQueue::Close() {
  {
    std::lock_guard<std::mutex> lock(m_itemsLock);
    m_closed = true;
    m_items.clear();
    m_messageCount = 0;
  }
  ThreadQueues& directory = Directory();
  std::lock_guard<std::mutex> lock(directory.m_queuesLock);
  auto found = directory.m_queues.find(m_threadId);
  // Erase only this queue's own entry: a later Create for the same thread may have replaced it.
  if (found != directory.m_queues.end() && found->second.lock().get() == this) {
    directory.m_queues.erase(found);
  }
}

void MessageQueue::ConsumeWake() {
  uint64_t count = 0;
  // An eventfd without EFD_SEMAPHORE hands over and zeroes its whole counter, so one read clears
  // the wake-ups of many posts.
  [[maybe_unused]] ssize_t readBytes = ::read(m_wakeFd, &count, sizeof count);
}

}  // namespace platform
