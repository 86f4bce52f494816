/*
 * Client side of the automation wire. ClientConnection owns one stream socket and holds its mutex
 * for a whole request and reply, so the proxies that share a connection take turns, and each reply
 * is read by the thread that sent its request. RemoteObject turns arguments into wire values,
 * sending objects as their ids. It sends invoke or get-id frames through Call, and turns the
 * object ids of a reply into new proxies on the same connection. A failed send or read, a
 * malformed or mismatched frame, or a refusal sets m_broken. From then on Call answers
 * RPC_E_DISCONNECTED and Release sends nothing.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/automation/automation_client.h"
#include "platform/automation/client_connection.h"
#include "platform/msgloop/msgloop.h"

namespace platform {
namespace {

// Bytes taken from the socket per recv; the frame reader keeps a partial frame between reads.
constexpr size_t kReadChunk = 64 * 1024;

// Used for every sign that the stream cannot go on: end of file, a failed read or a malformed
// frame.
Error ServerDied() { return MakeError(RPC_E_SERVER_DIED, "the automation server ended"); }

}  // namespace

// ---- ClientConnection

ClientConnection::~ClientConnection() { ::close(m_fd); }

Result<Frame> ClientConnection::Call(Frame request) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_broken) {
    return MakeError(RPC_E_DISCONNECTED, "the connection to the automation server has ended");
  }
  // Ids increase per connection and releases use them too; the reply must carry this request's id.
  request.requestId = m_nextRequestId++;
  const std::vector<uint8_t> bytes = EncodeFrame(request);
  // The caps are checked on the encoded frame before anything is sent, so an oversized call fails
  // with E_INVALIDARG and the connection stays usable.
  if (bytes.size() - kLengthPrefixSize > kMaxFrameSize || request.values.size() > kMaxFrameValues ||
      request.name.size() > kMaxMemberNameSize) {
    return MakeError(E_INVALIDARG, "automation request beyond the frame caps");
  }
  // Messages this process posted before the call reach their windows first.
  FlushPostedMessages();
  // A failed send has already set m_broken, yet the reply is still read below so that a refusal
  // can be reported with its own code.
  const bool sent = SendLocked(bytes);
  // Read even when the request could not go out: a server that turns this client away
  // writes why before it closes, and the answer waits in the socket.
  if (!sent) ::shutdown(m_fd, SHUT_WR);
  Result<Frame> reply = ReceiveLocked();
  if (!reply) return reply;
  // The server's code is passed on, for example E_ACCESSDENIED when the class's descriptor turns
  // this peer away.
  if (reply->kind == FrameKind::kRefused) {
    m_broken = true;
    return MakeError(reply->hresult, "the automation server refused the connection");
  }
  // A frame that is not the reply to this request means the stream is out of step, and nothing
  // later on it can be trusted.
  if (!sent || reply->kind != FrameKind::kReply || reply->requestId != request.requestId) {
    m_broken = true;
    return ServerDied();
  }
  return reply;
}

// Sends the release and reads no answer; the lock keeps its bytes from mixing with a call in
// progress.
void ClientConnection::Release(uint32_t objectId) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_broken) return;
  Frame release;
  release.kind = FrameKind::kRelease;
  release.requestId = m_nextRequestId++;
  release.objectId = objectId;
  SendLocked(EncodeFrame(release));
}

// Runs under m_lock. The loop handles short writes; MSG_NOSIGNAL turns a closed peer into an error
// instead of SIGPIPE.
bool ClientConnection::SendLocked(const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t wrote = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      m_broken = true;
      return false;
    }
    sent += static_cast<size_t>(wrote);
  }
  return true;
}

// Reads until one whole frame is buffered; end of file or a read error marks the connection
// broken.
Result<Frame> ClientConnection::ReceiveLocked() {
  for (;;) {
    Frame frame;
    switch (m_reader.Next(&frame)) {
      case FrameReader::Status::kFrame:
        return frame;
      case FrameReader::Status::kMalformed:
        m_broken = true;
        return ServerDied();
      case FrameReader::Status::kNeedMore:
        break;
    }
    uint8_t buffer[kReadChunk];
    const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      m_broken = true;
      return ServerDied();
    }
    m_reader.Append(std::span<const uint8_t>(buffer, static_cast<size_t>(got)));
  }
}

// ---- RemoteObject

RemoteObject::RemoteObject(std::shared_ptr<ClientConnection> connection, uint32_t objectId)
    : m_connection(std::move(connection)), m_objectId(objectId) {}

// Each proxy releases exactly the one reference it stands for; the connection lives while any
// proxy holds it.
RemoteObject::~RemoteObject() { m_connection->Release(m_objectId); }

// The copies take the written-back values of by-reference arguments, which are then dropped.
InvokeResult RemoteObject::Invoke(int32_t dispatchId, std::initializer_list<Variant> arguments) {
  std::vector<Variant> copies(arguments);
  return Invoke(dispatchId, std::span<Variant>(copies));
}

InvokeResult RemoteObject::Invoke(int32_t dispatchId, std::span<Variant> arguments) {
  Frame request;
  request.kind = FrameKind::kInvoke;
  request.objectId = m_objectId;
  request.dispatchId = dispatchId;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const RemoteObjectPtr& object = arguments[i].Object();
    // An id from another connection means nothing to this server, so the call fails before
    // sending: with {"a", proxyFromOtherCreation} argumentError is 1.
    if (object && object->m_connection != m_connection) {
      return InvokeResult{DISP_E_TYPEMISMATCH, static_cast<uint32_t>(i), {}};
    }
    request.values.push_back(arguments[i].MapObject<uint32_t>(
        [](const RemoteObjectPtr& proxy) { return proxy ? proxy->m_objectId : 0u; }));
  }
  Result<Frame> reply = m_connection->Call(std::move(request));
  if (!reply) return InvokeResult{reply.code(), 0, {}};
  if (reply->hresult != S_OK) return InvokeResult{reply->hresult, reply->argumentError, {}};

  // The result first, then the new values of the by-reference arguments in order.
  auto toProxy = [this](uint32_t id) {
    return id == 0 ? nullptr : std::make_shared<RemoteObject>(m_connection, id);
  };
  std::vector<Variant> values;
  for (const WireVariant& value : reply->values) {
    values.push_back(value.MapObject<RemoteObjectPtr>(toProxy));
  }
  const size_t outCount = static_cast<size_t>(std::count_if(
      arguments.begin(), arguments.end(), [](const Variant& v) { return v.IsByRef(); }));
  // Example: with two Out arguments the reply must carry 3 values, the result and then the two new
  // values.
  if (values.size() != 1 + outCount) {
    return InvokeResult{RPC_E_SERVER_DIED, 0, {}};  // a reply that does not fit the call
  }
  size_t next = 1;
  for (Variant& argument : arguments) {
    if (argument.IsByRef()) argument = values[next++];
  }
  return InvokeResult{S_OK, 0, values.front()};
}

Result<int32_t> RemoteObject::GetIDOfName(std::string_view name) {
  if (name.size() > kMaxMemberNameSize) {
    // Too long to go on the wire, so the call is answered here without a round trip; the message
    // quotes at most 64 characters.
    return MakeError(DISP_E_UNKNOWNNAME, "no member " + std::string(name).substr(0, 64));
  }
  Frame request;
  request.kind = FrameKind::kGetId;
  request.objectId = m_objectId;
  request.name = std::string(name);
  Result<Frame> reply = m_connection->Call(std::move(request));
  if (!reply) return reply.error();
  if (reply->hresult != S_OK) {
    return MakeError(reply->hresult, "no member " + std::string(name));
  }
  // A get-id reply must carry exactly one VT_I4 value.
  if (reply->values.size() != 1 || reply->values[0].Type() != VT_I4) {
    return MakeError(RPC_E_SERVER_DIED, "the automation server answered out of protocol");
  }
  return reply->values[0].I4();
}

}  // namespace platform
