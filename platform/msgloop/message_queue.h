// MessageQueue: the posted messages and tasks waiting for one thread, in arrival order.
// Any thread of the process posts; only the owner thread takes. Posting wakes the owner
// through an eventfd that the owner's loop watches. The process's queues are listed by
// thread id for PostThreadMessage and PostTask.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/msgloop/msgloop.h"

namespace platform {

class MessageQueue {
 public:
  enum class Taken { kNothing, kMessage, kTask };

  // A queue for `threadId`, listed until Close(); null when no eventfd can be made.
  static std::shared_ptr<MessageQueue> Create(uint32_t threadId);
  // The listed queue of a thread of this process, or null.
  static std::shared_ptr<MessageQueue> ForThread(uint32_t threadId);
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Any thread. False when the queue holds kPostedMessageLimit messages or is closed.
  bool Post(const MSG& msg);
  // Any thread. Tasks do not count against the limit: they are the layer's own work.
  bool PostTask(std::function<void()> task);

  // Owner thread: messages received from other processes (already admitted by the sender's
  // limit, so never refused).
  void AppendReceived(std::vector<MSG>* messages);
  // Owner thread: the front item; a task is always removed, a message only when `remove`.
  Taken Take(bool remove, MSG* msg, std::function<void()>* task);
  // Owner thread: drops the messages for a window that is gone.
  void Purge(HWND hwnd);
  size_t Size() const;
  // Owner thread: unlists the queue; later posts fail.
  void Close();

  int WakeDescriptor() const { return m_wakeFd; }
  // Owner thread: clears the wake-up after the loop saw it.
  void ConsumeWake();

 private:
  struct Item {
    MSG msg;
    std::function<void()> task;  // set for a task
  };

  MessageQueue(uint32_t threadId, int wakeFd);
  // Queues under m_itemsLock and wakes the owner when the queue was empty.
  bool Push(Item item, bool limited);

  const uint32_t m_threadId;
  const int m_wakeFd;
  mutable std::mutex m_itemsLock;  // guards everything below
  std::deque<Item> m_items;
  size_t m_messageCount = 0;
  bool m_closed = false;
};

}  // namespace platform
