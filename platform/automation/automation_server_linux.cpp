/*
 * The server side. ServerState holds the listening socket of each class, the connections by id and
 * the exported objects; the main thread's message loop watches the sockets. Accept admits a peer
 * after checking its credentials. ReadFrames decodes what arrives, and Queue posts each frame as a
 * task to the main thread, where Handle runs it. Replies go through Send into a per-connection
 * outbox that Flush writes without blocking, watching for writability while bytes remain. Every
 * watch and task holds only a weak pointer, so one that fires after the server is destroyed does
 * nothing.
 */
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "platform/automation/automation_server.h"
#include "platform/automation/com_registration.h"
#include "platform/automation/server_state.h"
#include "platform/msgloop/message_loop.h"
#include "platform/paths/paths.h"

namespace platform {
namespace {

// Connections accepted per readiness report: then the loop turns to others.
constexpr int kAcceptsPerReady = 16;
// ReadFrames takes a read shorter than this as proof that the socket was emptied.
constexpr size_t kReadChunk = 64 * 1024;

// Tells a peer that the class's descriptor does not admit why it is turned away; best
// effort, never blocks.
void Refuse(int fd) {
  // The client reads this as a kRefused frame and reports its code. The send never blocks, so if
  // the socket cannot take the frame the peer just sees the close.
  Frame refusal;
  refusal.kind = FrameKind::kRefused;
  refusal.hresult = E_ACCESSDENIED;
  const std::vector<uint8_t> bytes = EncodeFrame(refusal);
  [[maybe_unused]] const ssize_t sent =
      ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(fd);
}

}  // namespace

// ---- AutomationServer

AutomationServer::AutomationServer()
    : m_state(std::make_shared<ServerState>(HostRoot(), MessageLoop::CurrentThreadId())) {}

// Tasks and watches that fire later find the weak pointer expired once m_state is freed.
AutomationServer::~AutomationServer() { m_state->Shutdown(); }

Status AutomationServer::RegisterClassObject(const std::string& clsid, ClassFactory factory) {
  assert(MessageLoop::CurrentThreadId() == m_state->m_threadId);
  // Canonical form makes different spellings of one class name one entry and one socket; an empty
  // factory is refused as well.
  const std::optional<std::string> canonical = CanonicalClsid(clsid);
  if (!canonical || !factory) {
    return MakeError(ERROR_INVALID_PARAMETER, "cannot serve class " + clsid);
  }
  return m_state->Listen(*canonical, std::move(factory));
}

void AutomationServer::RevokeClassObject(const std::string& clsid) {
  if (const std::optional<std::string> canonical = CanonicalClsid(clsid)) {
    m_state->StopListening(*canonical);
  }
}

int32_t AutomationServer::LockCount() const { return m_state->m_lockCount; }

void AutomationServer::SetUnlockedCallback(std::function<void()> callback) {
  m_state->m_unlockedCallback = std::move(callback);
}

size_t AutomationServer::ObjectCount() const { return m_state->m_objects.size(); }

size_t AutomationServer::ConnectionCount() const { return m_state->m_connections.size(); }

// Takes a weak pointer, so a lock destroyed after the server does nothing, while the count goes up
// at once.
ServerLock::ServerLock(AutomationServer& server) : m_state(server.m_state) {
  server.m_state->Lock();
}

ServerLock::~ServerLock() {
  if (std::shared_ptr<ServerState> state = m_state.lock()) state->Unlock();
}

// ---- ServerState: sockets

ServerState::ServerState(std::string root, uint32_t threadId)
    : m_root(std::move(root)), m_threadId(threadId) {}

Status ServerState::Listen(const std::string& clsid, AutomationServer::ClassFactory factory) {
  // Only this server's own table is checked here; a socket that another process already serves is
  // reported by ListenClassSocket.
  if (m_classes.contains(clsid)) {
    return MakeError(ERROR_ALREADY_EXISTS, "class " + clsid + " is served already");
  }
  Result<ClassListener> listener = ListenClassSocket(m_root, clsid);
  if (!listener) return listener.error();
  const int fd = listener->fd;
  std::weak_ptr<ServerState> weak = weak_from_this();
  // The callback looks the class up again, so a readiness report that arrives after the class is
  // revoked is ignored.
  if (!MessageLoop::Current().AddWatch(fd, EPOLLIN, [weak, clsid](uint32_t) {
        if (std::shared_ptr<ServerState> state = weak.lock()) state->Accept(clsid);
      })) {
    // Without a watch nobody would accept on the socket, so it is closed rather than left to take
    // clients.
    CloseClassListener(&*listener);
    return MakeError(ERROR_NOT_ENOUGH_MEMORY, "cannot watch the socket of " + clsid);
  }
  // The factory is shared and const, so connections that took it keep it after a revoke; the
  // descriptor is built once, with the effective uid as the server's own user.
  m_classes.emplace(
      clsid, ServedClass{std::move(*listener),
                         std::make_shared<const AutomationServer::ClassFactory>(std::move(factory)),
                         ClassAccessDescriptor(clsid, static_cast<uint32_t>(::geteuid()))});
  return Ok{};
}

void ServerState::StopListening(const std::string& clsid) {
  auto found = m_classes.find(clsid);
  if (found == m_classes.end()) return;
  // The watch is removed before the descriptor is closed, so the loop never watches a closed,
  // possibly reused, descriptor.
  MessageLoop::Current().RemoveWatch(found->second.listener.fd);
  CloseClassListener(&found->second.listener);
  m_classes.erase(found);
}

// Takes the first class each pass because StopListening erases the entry being visited.
void ServerState::Shutdown() {
  m_shuttingDown = true;
  while (!m_classes.empty()) StopListening(m_classes.begin()->first);
  for (auto& [id, connection] : m_connections) {
    if (connection->watchedEvents != 0) MessageLoop::Current().RemoveWatch(connection->fd);
    ::close(connection->fd);
  }
  m_connections.clear();
  // Objects go last and outside the table, so their destructors find the server consistent.
  std::unordered_map<uint32_t, ExportedObject> objects;
  objects.swap(m_objects);
  objects.clear();
}

void ServerState::Accept(const std::string& clsid) {
  auto served = m_classes.find(clsid);
  if (served == m_classes.end()) return;
  // At most kAcceptsPerReady per report, so a burst of connections cannot keep the loop from calls
  // and messages.
  for (int i = 0; i < kAcceptsPerReady; ++i) {
    const int fd =
        ::accept4(served->second.listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // none left (or a transient error: the watch reports again)
    const std::optional<Identity> peer = PeerIdentity(fd);
    // Missing credentials count as refusal; the next pending connection is still tried.
    if (!peer || !AccessAllowed(served->second.access, *peer)) {
      Refuse(fd);
      continue;
    }
    auto connection = std::make_unique<ServerConnection>();
    connection->id = m_nextConnectionId++;
    connection->fd = fd;
    connection->factory = served->second.factory;
    ServerConnection* raw = connection.get();
    m_connections.emplace(raw->id, std::move(connection));
    UpdateWatch(raw);
    if (raw->watchedEvents == 0) {  // no watch: nothing would ever read it
      ::close(fd);
      m_connections.erase(raw->id);
    }
  }
}

// Example: input open with bytes waiting gives EPOLLIN|EPOLLOUT|EPOLLET; input ended with an empty
// outbox gives 0 and removes the watch. A changed mask is applied by removing and re-adding, and a
// failed add leaves watchedEvents at 0.
void ServerState::UpdateWatch(ServerConnection* connection) {
  // Edge-triggered, so a connection joins the loop's ready list when data arrives, not
  // again at the head because it was ready in the previous wait: that keeps calls in their
  // arrival order against messages that pile up while the thread is busy.
  const uint32_t direction = (connection->inputEnded ? 0u : static_cast<uint32_t>(EPOLLIN)) |
                             (connection->outbox.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
  const uint32_t wanted = direction == 0 ? 0 : direction | EPOLLET;
  if (wanted == connection->watchedEvents) return;
  MessageLoop& loop = MessageLoop::Current();
  if (connection->watchedEvents != 0) loop.RemoveWatch(connection->fd);
  connection->watchedEvents = 0;
  if (wanted == 0) return;
  std::weak_ptr<ServerState> weak = weak_from_this();
  const uint64_t id = connection->id;
  if (loop.AddWatch(connection->fd, wanted, [weak, id](uint32_t events) {
        if (std::shared_ptr<ServerState> state = weak.lock()) state->OnConnectionReady(id, events);
      })) {
    connection->watchedEvents = wanted;
  }
}

void ServerState::OnConnectionReady(uint64_t connectionId, uint32_t events) {
  auto found = m_connections.find(connectionId);
  if (found == m_connections.end()) return;
  ServerConnection* connection = found->second.get();
  // Writes first, then reads. A hang-up or error also leads into ReadFrames, whose recv then
  // reports the end and ends the input.
  if (events & EPOLLOUT) Flush(connection);
  if (!connection->inputEnded && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
    ReadFrames(connection);
  }
}

void ServerState::ReadFrames(ServerConnection* connection) {
  // Edge-triggered: everything the socket holds is read now. A read shorter than the buffer
  // emptied the socket, and data that comes later reports the connection ready again.
  uint8_t buffer[kReadChunk];
  bool drained = false;
  while (!connection->inputEnded && !drained) {
    const ssize_t got = ::recv(connection->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    // Nothing more for now; the edge-triggered watch reports the next arrival.
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
      EndInput(connection);
      return;
    }
    drained = static_cast<size_t>(got) < sizeof buffer;
    connection->reader.Append(std::span<const uint8_t>(buffer, static_cast<size_t>(got)));
    Frame frame;
    for (;;) {
      const FrameReader::Status status = connection->reader.Next(&frame);
      if (status == FrameReader::Status::kNeedMore) break;
      if (status == FrameReader::Status::kMalformed) {
        EndInput(connection);
        return;
      }
      Queue(connection, std::move(frame));
      // Queue ends the input when the pending caps overflow; the frames still buffered are then
      // dropped.
      if (connection->inputEnded) return;
    }
  }
}

// The caps count every queued frame; the end marker (no frame) skips them, so it is always queued,
// behind the connection's earlier frames.
void ServerState::Queue(ServerConnection* connection, std::optional<Frame> frame) {
  if (frame) {
    connection->pendingBytes += PendingSize(*frame);
    if (++connection->pendingFrames > kMaxPendingFrames ||
        connection->pendingBytes > kMaxPendingBytes) {
      EndInput(connection);  // a client flooding the server loses its connection
      return;
    }
  }
  std::weak_ptr<ServerState> weak = weak_from_this();
  const uint64_t id = connection->id;
  MessageLoop::PostTask(m_threadId, [weak, id, frame = std::move(frame)]() mutable {
    if (std::shared_ptr<ServerState> state = weak.lock()) state->Handle(id, std::move(frame));
  });
}

// Runs at most once per connection. Dropping the outbox and the read side ends the traffic, and
// the watch is removed once both directions are idle.
void ServerState::EndInput(ServerConnection* connection) {
  if (connection->inputEnded) return;
  connection->inputEnded = true;
  connection->outbox.clear();
  UpdateWatch(connection);
  ::shutdown(connection->fd, SHUT_RD);
  Queue(connection, std::nullopt);
}

void ServerState::Send(ServerConnection* connection, const Frame& frame) {
  if (connection->inputEnded) return;  // the client is gone or dropped: nobody reads it
  const std::vector<uint8_t> bytes = EncodeFrame(frame);
  // The cap counts bytes not yet written plus the new frame; exceeding it drops the connection
  // instead of buffering without bound.
  if (connection->outbox.size() + bytes.size() > kMaxOutboxBytes) {
    EndInput(connection);  // a client that never reads its replies
    return;
  }
  connection->outbox.insert(connection->outbox.end(), bytes.begin(), bytes.end());
  Flush(connection);
}

// Writes until the socket would block, then removes the written prefix; UpdateWatch asks for
// writability only while bytes remain.
void ServerState::Flush(ServerConnection* connection) {
  size_t sent = 0;
  while (sent < connection->outbox.size()) {
    const ssize_t wrote = ::send(connection->fd, connection->outbox.data() + sent,
                                 connection->outbox.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN) {
      EndInput(connection);
      return;
    }
    if (wrote < 0) break;
    sent += static_cast<size_t>(wrote);
  }
  connection->outbox.erase(connection->outbox.begin(),
                           connection->outbox.begin() + static_cast<std::ptrdiff_t>(sent));
  UpdateWatch(connection);
}

}  // namespace platform
