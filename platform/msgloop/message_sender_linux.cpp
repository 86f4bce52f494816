#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <span>
#include <system_error>
#include <vector>

#include "platform/msgloop/message_sender.h"
#include "platform/msgloop/message_socket.h"
#include "platform/msgloop/message_wire.h"
#include "platform/msgloop/window_registry.h"

namespace platform {
namespace {

// How long a process that ends may wait for full receivers to take its last messages.
constexpr std::chrono::milliseconds kExitFlushTime(500);
// The epoll tag of the flusher's stop descriptor; outboxes count from 1.
constexpr uint64_t kStopTag = 0;

}  // namespace

// The connected socket to one receiver and the messages waiting for it. Any thread.
class MessageSender::Outbox {
 public:
  enum class SendResult { kSent, kQueued, kFull, kBroken };
  enum class FlushResult { kDone, kWaiting, kBroken };

  Outbox(int fd, uint64_t id, std::string path) : m_fd(fd), m_id(id), m_path(std::move(path)) {}
  ~Outbox() { ::close(m_fd); }
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  int Descriptor() const { return m_fd; }
  uint64_t Id() const { return m_id; }
  const std::string& Path() const { return m_path; }

  // Sends at once when nothing waits, else queues behind the waiting messages.
  // `startedWaiting` tells the caller to arm the flusher.
  SendResult Send(const MSG& msg, bool* startedWaiting) {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    if (m_broken) return SendResult::kBroken;
    if (!m_pending.empty()) {
      if (m_pending.size() >= kPostedMessageLimit) return SendResult::kFull;
      m_pending.push_back(msg);
      return SendResult::kQueued;
    }
    switch (SendDatagram(std::span<const MSG>(&msg, 1))) {
      case Outcome::kSent:
        return SendResult::kSent;
      case Outcome::kBusy:
        m_pending.push_back(msg);
        *startedWaiting = true;
        return SendResult::kQueued;
      case Outcome::kFailed:
        break;
    }
    m_broken = true;
    return SendResult::kBroken;
  }

  // Sends the waiting messages in batches until none is left or the receiver is full.
  FlushResult Flush() {
    std::lock_guard<std::mutex> lock(m_pendingLock);
    while (!m_pending.empty() && !m_broken) {
      const size_t count = std::min(m_pending.size(), kMaxMessagesPerDatagram);
      m_batch.assign(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(count));
      switch (SendDatagram(m_batch)) {
        case Outcome::kSent:
          m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(count));
          continue;
        case Outcome::kBusy:
          return FlushResult::kWaiting;
        case Outcome::kFailed:
          m_broken = true;
          break;
      }
    }
    if (!m_broken) return FlushResult::kDone;
    m_pending.clear();
    return FlushResult::kBroken;
  }

 private:
  enum class Outcome { kSent, kBusy, kFailed };

  Outcome SendDatagram(std::span<const MSG> messages) {
    EncodeDatagram(messages, &m_datagram);
    for (;;) {
      if (::send(m_fd, m_datagram.data(), m_datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
        return Outcome::kSent;
      }
      if (errno == EINTR) continue;
      // A full receiver queue or send buffer: wait. Anything else: the receiver is gone.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) return Outcome::kBusy;
      return Outcome::kFailed;
    }
  }

  const int m_fd;
  const uint64_t m_id;
  const std::string m_path;
  std::mutex m_pendingLock;  // guards everything below
  std::deque<MSG> m_pending;
  std::vector<MSG> m_batch;
  std::vector<uint8_t> m_datagram;
  bool m_broken = false;
};

// The listing directory of one root, held open for the existence check of every post.
struct MessageSender::WindowsDirectory {
  WindowsDirectory(std::string rootPath, int descriptor)
      : root(std::move(rootPath)), fd(descriptor) {}
  ~WindowsDirectory() {
    if (fd >= 0) ::close(fd);
  }
  WindowsDirectory(const WindowsDirectory&) = delete;
  WindowsDirectory& operator=(const WindowsDirectory&) = delete;
  const std::string root;
  const int fd;
};

MessageSender& MessageSender::Instance() {
  // One per process: posts from every thread share the outboxes. Initialised thread-safely.
  static MessageSender sender;
  return sender;
}

MessageSender::MessageSender() {
  m_flusherEpoll = ::epoll_create1(EPOLL_CLOEXEC);
  m_stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event stop{};
  stop.events = EPOLLIN;
  stop.data.u64 = kStopTag;
  ::epoll_ctl(m_flusherEpoll, EPOLL_CTL_ADD, m_stopFd, &stop);
}

MessageSender::~MessageSender() {
  if (m_flusher.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_stopFd, &one, sizeof one);
    m_flusher.join();
  }
  FlushAtExit();
  {
    std::lock_guard<std::mutex> lock(m_routesLock);
    m_routes.clear();
    m_outboxesByPath.clear();
    m_outboxesById.clear();
  }
  ::close(m_stopFd);
  ::close(m_flusherEpoll);
}

bool MessageSender::Post(const std::string& root, const MSG& msg) {
  // A second attempt follows a broken connection: the receiver may have been replaced.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<Outbox> outbox = FindOutbox(root, msg.hwnd);
    if (!outbox) return false;
    bool startedWaiting = false;
    switch (outbox->Send(msg, &startedWaiting)) {
      case Outbox::SendResult::kSent:
        return true;
      case Outbox::SendResult::kQueued:
        if (startedWaiting) Arm(*outbox);
        return true;
      case Outbox::SendResult::kFull:
        return false;
      case Outbox::SendResult::kBroken:
        Forget(outbox);
        break;
    }
  }
  return false;
}

std::shared_ptr<MessageSender::Outbox> MessageSender::FindOutbox(const std::string& root,
                                                                 HWND hwnd) {
  std::shared_ptr<Outbox> outbox;
  {
    std::lock_guard<std::mutex> lock(m_routesLock);
    auto found = m_routes.find(hwnd);
    if (found != m_routes.end() && found->second.root == root) outbox = found->second.outbox;
  }
  if (!outbox) return ConnectOutbox(root, hwnd);
  if (EntryExists(root, hwnd)) return outbox;
  std::lock_guard<std::mutex> lock(m_routesLock);
  m_routes.erase(hwnd);
  return nullptr;
}

std::shared_ptr<MessageSender::Outbox> MessageSender::ConnectOutbox(const std::string& root,
                                                                    HWND hwnd) {
  const std::optional<WindowEntry> entry = WindowRegistry(root).ReadLive(hwnd);
  if (!entry) return nullptr;
  const std::string directory = MessageSocketDirectory(root);
  const std::string name = MessageSocketName(entry->processId, entry->threadId);
  const std::string path = directory + "/" + name;

  std::lock_guard<std::mutex> lock(m_routesLock);
  std::shared_ptr<Outbox>& outbox = m_outboxesByPath[path];
  if (!outbox) {
    const int fd = ConnectMessageSocket(directory, name);
    if (fd < 0) {
      m_outboxesByPath.erase(path);
      return nullptr;
    }
    outbox = std::make_shared<Outbox>(fd, m_nextOutboxId++, path);
    // Registered disarmed: the flusher hears of it only when messages start waiting.
    epoll_event event{};
    event.events = EPOLLONESHOT;
    event.data.u64 = outbox->Id();
    ::epoll_ctl(m_flusherEpoll, EPOLL_CTL_ADD, fd, &event);
    m_outboxesById[outbox->Id()] = outbox;
  }
  m_routes[hwnd] = Route{root, outbox};
  return outbox;
}

bool MessageSender::EntryExists(const std::string& root, HWND hwnd) {
  std::shared_ptr<WindowsDirectory> directory;
  {
    std::lock_guard<std::mutex> lock(m_routesLock);
    if (!m_windowsDirectory || m_windowsDirectory->root != root) {
      const std::string path = WindowRegistry(root).Directory();
      m_windowsDirectory = std::make_shared<WindowsDirectory>(
          root, ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    directory = m_windowsDirectory;
  }
  const std::string name = WindowRegistry::EntryName(hwnd);
  return directory->fd >= 0 && ::faccessat(directory->fd, name.c_str(), F_OK, 0) == 0;
}

void MessageSender::Forget(const std::shared_ptr<Outbox>& outbox) {
  std::lock_guard<std::mutex> lock(m_routesLock);
  auto byPath = m_outboxesByPath.find(outbox->Path());
  if (byPath != m_outboxesByPath.end() && byPath->second == outbox) m_outboxesByPath.erase(byPath);
  if (m_outboxesById.erase(outbox->Id()) > 0) {
    ::epoll_ctl(m_flusherEpoll, EPOLL_CTL_DEL, outbox->Descriptor(), nullptr);
  }
  std::erase_if(m_routes, [&outbox](const auto& route) { return route.second.outbox == outbox; });
}

void MessageSender::Arm(const Outbox& outbox) {
  std::call_once(m_flusherStarted, [this] {
    try {
      m_flusher = std::thread(&MessageSender::RunFlusher, this);
    } catch (const std::system_error&) {
      // No thread: waiting messages leave when the process ends (FlushAtExit).
    }
  });
  epoll_event event{};
  event.events = EPOLLOUT | EPOLLONESHOT;
  event.data.u64 = outbox.Id();
  ::epoll_ctl(m_flusherEpoll, EPOLL_CTL_MOD, outbox.Descriptor(), &event);
}

void MessageSender::RunFlusher() {
  epoll_event events[16];
  for (;;) {
    const int count = ::epoll_wait(m_flusherEpoll, events, 16, -1);
    if (count < 0 && errno != EINTR) return;
    for (int i = 0; i < count; ++i) {
      if (events[i].data.u64 == kStopTag) return;
      std::shared_ptr<Outbox> outbox;
      {
        std::lock_guard<std::mutex> lock(m_routesLock);
        auto found = m_outboxesById.find(events[i].data.u64);
        if (found != m_outboxesById.end()) outbox = found->second;
      }
      if (!outbox) continue;
      switch (outbox->Flush()) {
        case Outbox::FlushResult::kDone:
          break;
        case Outbox::FlushResult::kWaiting:
          Arm(*outbox);
          break;
        case Outbox::FlushResult::kBroken:
          Forget(outbox);
          break;
      }
    }
  }
}

void MessageSender::FlushAtExit() {
  std::vector<std::shared_ptr<Outbox>> waiting;
  {
    std::lock_guard<std::mutex> lock(m_routesLock);
    for (const auto& [id, outbox] : m_outboxesById) waiting.push_back(outbox);
  }
  const auto deadline = std::chrono::steady_clock::now() + kExitFlushTime;
  for (;;) {
    std::erase_if(waiting, [](const std::shared_ptr<Outbox>& outbox) {
      return outbox->Flush() != Outbox::FlushResult::kWaiting;
    });
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (waiting.empty() || left.count() <= 0) return;
    std::vector<pollfd> descriptors;
    for (const auto& outbox : waiting) descriptors.push_back({outbox->Descriptor(), POLLOUT, 0});
    ::poll(descriptors.data(), descriptors.size(), static_cast<int>(left.count()));
  }
}

}  // namespace platform
