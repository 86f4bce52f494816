#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include "platform/msgloop/message_sender.h"
#include "platform/msgloop/message_socket.h"
#include "platform/msgloop/window_registry.h"
#include "platform/msgloop/window_removal_count.h"

namespace platform {
namespace {

// How long a process that ends may wait for full receivers to take its last messages.
constexpr std::chrono::milliseconds kExitFlushTime(500);
// The epoll tag of the flusher's stop descriptor; outboxes count from 1.
constexpr uint64_t kStopTag = 0;

}  // namespace

// The listing of one account of a root and its removal count, held open for the existence
// check of every post.
class MessageSender::Listing {
 public:
  Listing(std::string root, uint32_t accountId)
      : m_root(std::move(root)),
        m_directory(WindowRegistry::ListingDirectory(m_root, accountId)),
        m_fd(::open(m_directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
        m_removals(WindowRemovalCount::Open(m_directory)) {}
  ~Listing() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  const std::string& Root() const { return m_root; }
  bool Complete() const { return m_fd >= 0 && m_removals; }
  // The removal count now; nullopt when it cannot be read, so no look can be saved.
  std::optional<uint64_t> Removals() const {
    if (!m_removals) return std::nullopt;
    return m_removals->Current();
  }
  bool Lists(HWND hwnd) const {
    return m_fd >= 0 && ::faccessat(m_fd, WindowRegistry::EntryName(hwnd).c_str(), F_OK, 0) == 0;
  }

 private:
  const std::string m_root;
  const std::string m_directory;
  const int m_fd;
  const std::unique_ptr<WindowRemovalCount> m_removals;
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
    std::shared_ptr<MessageOutbox> outbox = FindOutbox(root, msg.hwnd);
    if (!outbox) return false;
    switch (outbox->Post(msg)) {
      case MessageOutbox::PostResult::kSent:
      case MessageOutbox::PostResult::kBatched:
        return true;
      case MessageOutbox::PostResult::kFull:
        return false;
      case MessageOutbox::PostResult::kBroken:
        Forget(outbox);
        break;
    }
  }
  return false;
}

std::shared_ptr<MessageOutbox> MessageSender::FindOutbox(const std::string& root, HWND hwnd) {
  std::shared_ptr<Listing> listing;
  std::optional<uint64_t> removals;
  std::shared_ptr<MessageOutbox> outbox;
  {
    std::lock_guard<std::mutex> lock(m_routesLock);
    auto found = m_routes.find(hwnd);
    if (found == m_routes.end() || found->second.root != root) {
      // Unknown here: looked up below, outside the lock.
    } else {
      listing = ListingLocked(root, found->second.accountId);
      removals = listing->Removals();
      // Listed at this count before, and no window of its account removed since: listed now.
      if (found->second.listedAtRemovals == removals) return found->second.outbox;
      outbox = found->second.outbox;
    }
  }
  if (!outbox) return ConnectOutbox(root, hwnd);
  const bool listed = listing->Lists(hwnd);
  std::lock_guard<std::mutex> lock(m_routesLock);
  auto found = m_routes.find(hwnd);
  if (found != m_routes.end() && found->second.outbox == outbox) {
    if (!listed) {
      m_routes.erase(found);
    } else if (removals) {
      found->second.listedAtRemovals = *removals;
    }
  }
  return listed ? outbox : nullptr;
}

std::shared_ptr<MessageOutbox> MessageSender::ConnectOutbox(const std::string& root, HWND hwnd) {
  const std::optional<WindowEntry> entry = WindowRegistry(root).ReadLive(hwnd);
  if (!entry || !EnsureFlusher()) return nullptr;
  const uint32_t self = static_cast<uint32_t>(::geteuid());
  if (self != 0 && self != entry->accountId) return nullptr;  // the receiver would drop it
  const std::string directory = MessageSocketDirectory(root, entry->accountId);
  const std::string name = MessageSocketName(entry->processId, entry->threadId);
  const std::string path = directory + "/" + name;

  std::lock_guard<std::mutex> lock(m_routesLock);
  // The count is read after the look above, so the window must still be listed at it.
  const std::shared_ptr<Listing> listing = ListingLocked(root, entry->accountId);
  const std::optional<uint64_t> removals = listing->Removals();
  if (!listing->Lists(hwnd)) return nullptr;
  std::shared_ptr<MessageOutbox>& outbox = m_outboxesByPath[path];
  if (!outbox) {
    outbox = MessageOutbox::Connect(directory, name, m_flusherEpoll, m_nextOutboxId++);
    if (!outbox) {
      m_outboxesByPath.erase(path);
      return nullptr;
    }
    m_outboxesById[outbox->Id()] = outbox;
  }
  m_routes[hwnd] = Route{root, outbox, entry->accountId, removals.value_or(0)};
  return outbox;
}

std::shared_ptr<MessageSender::Listing> MessageSender::ListingLocked(const std::string& root,
                                                                     uint32_t accountId) {
  if (m_listingsRoot != root) {
    m_listings.clear();
    m_listingsRoot = root;
  }
  std::shared_ptr<Listing>& listing = m_listings[accountId];
  // A listing opened before the account had one is opened again.
  if (!listing || !listing->Complete()) listing = std::make_shared<Listing>(root, accountId);
  return listing;
}

void MessageSender::Forget(const std::shared_ptr<MessageOutbox>& outbox) {
  std::lock_guard<std::mutex> lock(m_routesLock);
  auto byPath = m_outboxesByPath.find(outbox->Path());
  if (byPath != m_outboxesByPath.end() && byPath->second == outbox) m_outboxesByPath.erase(byPath);
  m_outboxesById.erase(outbox->Id());
  std::erase_if(m_routes, [&outbox](const auto& route) { return route.second.outbox == outbox; });
}

bool MessageSender::EnsureFlusher() {
  std::call_once(m_flusherStarted, [this] {
    try {
      m_flusher = std::thread(&MessageSender::RunFlusher, this);
    } catch (const std::system_error&) {
      // No thread: no outbox either, and posts to other processes fail.
    }
  });
  return m_flusher.joinable();
}

void MessageSender::RunFlusher() {
  epoll_event events[16];
  for (;;) {
    const int count = ::epoll_wait(m_flusherEpoll, events, 16, -1);
    if (count < 0 && errno != EINTR) return;
    for (int i = 0; i < count; ++i) {
      if (events[i].data.u64 == kStopTag) return;
      std::shared_ptr<MessageOutbox> outbox;
      {
        std::lock_guard<std::mutex> lock(m_routesLock);
        auto found = m_outboxesById.find(events[i].data.u64);
        if (found != m_outboxesById.end()) outbox = found->second;
      }
      if (outbox && outbox->OnReceiverRead() == MessageOutbox::FlushResult::kBroken) {
        Forget(outbox);
      }
    }
  }
}

std::vector<std::shared_ptr<MessageOutbox>> MessageSender::Outboxes() {
  std::lock_guard<std::mutex> lock(m_routesLock);
  std::vector<std::shared_ptr<MessageOutbox>> outboxes;
  for (const auto& [id, outbox] : m_outboxesById) outboxes.push_back(outbox);
  return outboxes;
}

void MessageSender::FlushWaiting() {
  for (const std::shared_ptr<MessageOutbox>& outbox : Outboxes()) (void)outbox->FlushAll();
}

void MessageSender::FlushAtExit() {
  std::vector<std::shared_ptr<MessageOutbox>> waiting = Outboxes();
  const auto deadline = std::chrono::steady_clock::now() + kExitFlushTime;
  for (;;) {
    std::erase_if(waiting, [](const std::shared_ptr<MessageOutbox>& outbox) {
      return outbox->FlushAll() != MessageOutbox::FlushResult::kWaiting;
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
