/*
 * Runs the frames that client connections deliver, one call at a time, and keeps count of the
 * object references each connection holds. Handle serializes the work, deferring frames that
 * arrive during a nested message loop. HandleOne gives back the frame's pending counts, and
 * Process dispatches by kind: create, invoke, name lookup, release. Replies turn the result and
 * the by-reference values into wire values; Export numbers each object and counts one reference
 * for the receiving connection. Release and Close undo those counts, and an object leaves the
 * table when its total over all connections reaches zero. Lock and Unlock count holds and call the
 * unlocked callback when the last one goes.
 */
#include <unistd.h>

#include <algorithm>

#include "platform/automation/dispatch_object.h"
#include "platform/automation/server_state.h"
#include "platform/msgloop/message_loop.h"

namespace platform {

void ServerState::Handle(uint64_t connectionId, std::optional<Frame> frame) {
  // One call at a time: what arrives while a method runs (through a nested message loop)
  // waits and runs after it, in its order.
  if (m_inCall) {
    m_deferred.emplace_back(connectionId, std::move(frame));
    return;
  }
  m_inCall = true;
  HandleOne(connectionId, frame);
  // Deferred frames, including those deferred while a deferred one runs, are drained in arrival
  // order before m_inCall clears.
  while (!m_deferred.empty()) {
    auto [nextId, nextFrame] = std::move(m_deferred.front());
    m_deferred.pop_front();
    HandleOne(nextId, nextFrame);
  }
  m_inCall = false;
}

void ServerState::HandleOne(uint64_t connectionId, const std::optional<Frame>& frame) {
  auto found = m_connections.find(connectionId);
  // A frame queued before its connection closed finds no connection and is dropped.
  if (found == m_connections.end()) return;
  // No frame is the queued end of the connection, which arrives after its last frame.
  if (!frame) {
    Close(connectionId);
    return;
  }
  ServerConnection* connection = found->second.get();
  // This undoes the counts taken when the frame was queued, using the same PendingSize, so the
  // caps see only frames still waiting.
  connection->pendingFrames -= 1;
  connection->pendingBytes -= PendingSize(*frame);
  Process(connection, *frame);
}

void ServerState::Process(ServerConnection* connection, const Frame& frame) {
  switch (frame.kind) {
    case FrameKind::kCreate: {
      InvokeOutcome outcome;
      try {
        // A factory that throws, or that returns no object, answers E_FAIL; otherwise the reply
        // exports the new object to this connection.
        outcome.result = ServerVariant::FromObject((*connection->factory)());
      } catch (...) {
        outcome.result = ServerVariant::FromObject(nullptr);
      }
      if (!outcome.result.Object()) outcome.hresult = E_FAIL;
      Reply(connection, frame, outcome, {});
      return;
    }
    case FrameKind::kInvoke:
      Invoke(connection, frame);
      return;
    case FrameKind::kGetId: {
      InvokeOutcome outcome{RPC_E_DISCONNECTED, 0, {}};
      // A client may name only an object it holds; any other number is answered with
      // RPC_E_DISCONNECTED.
      if (connection->references.contains(frame.objectId)) {
        const ObjectRef& object = m_objects.at(frame.objectId).object;
        const std::optional<int32_t> id = object->Table().IdOfName(frame.name);
        outcome.hresult = id ? S_OK : DISP_E_UNKNOWNNAME;
        outcome.result = ServerVariant(id.value_or(0));
      }
      Reply(connection, frame, outcome, {});
      return;
    }
    case FrameKind::kRelease:
      // A release drops one reference held by this connection, and no reply is sent.
      Release(connection, frame.objectId, 1);
      return;
    case FrameKind::kReply:
    case FrameKind::kRefused:
      EndInput(connection);  // only servers send these: this peer does not speak the protocol
      return;
  }
}

void ServerState::Invoke(ServerConnection* connection, const Frame& request) {
  if (!connection->references.contains(request.objectId)) {
    Reply(connection, request, InvokeOutcome{RPC_E_DISCONNECTED, 0, {}}, {});
    return;
  }
  // Held here: the method may make its own object go (for example by a release it causes).
  const ObjectRef target = m_objects.at(request.objectId).object;
  std::vector<ServerVariant> arguments;
  arguments.reserve(request.values.size());
  for (size_t i = 0; i < request.values.size(); ++i) {
    const WireVariant& value = request.values[i];
    // A client names only objects that it holds itself.
    if (value.Type() == VT_DISPATCH && value.Object() != 0 &&
        !connection->references.contains(value.Object())) {
      // The offending argument's index goes back as argumentError, the same way as a type mismatch
      // found by the table.
      Reply(connection, request, InvokeOutcome{DISP_E_TYPEMISMATCH, static_cast<uint32_t>(i), {}},
            {});
      return;
    }
    // Object numbers become the objects themselves, and 0 stays no object; at() finds each number
    // because this connection's reference is part of the object's total, which keeps it in
    // m_objects.
    arguments.push_back(value.MapObject<ObjectRef>(
        [this](uint32_t id) { return id == 0 ? nullptr : m_objects.at(id).object; }));
  }
  // The table checks the argument count and types, then writes the out parameters back into
  // arguments.
  const InvokeOutcome outcome = target->Table().Invoke(*target, request.dispatchId, arguments);
  std::vector<ServerVariant> outValues;
  // Only by-reference arguments are sent back, in their order, after the result.
  for (const ServerVariant& argument : arguments) {
    if (argument.IsByRef()) outValues.push_back(argument);
  }
  Reply(connection, request, outcome, outValues);
}

namespace {

// True when a reply with these values may not fit a frame (counted generously, before any
// object is exported for it).
bool ReplyTooLarge(const ServerVariant& result, const std::vector<ServerVariant>& outValues) {
  // Each value costs a fixed overhead plus its string text; for example, a 10-character string
  // result and one 5-character out string count 32+10+16+5 = 63 bytes.
  size_t size = 32 + result.String().Text().size();
  for (const ServerVariant& value : outValues) size += 16 + value.String().Text().size();
  return size > kMaxFrameSize || outValues.size() + 1 > kMaxFrameValues;
}

}  // namespace

void ServerState::Reply(ServerConnection* connection, const Frame& request,
                        const InvokeOutcome& outcome, const std::vector<ServerVariant>& outValues) {
  Frame reply;
  reply.kind = FrameKind::kReply;
  reply.requestId = request.requestId;
  reply.hresult = outcome.hresult;
  reply.argumentError = outcome.argumentError;
  // The size is checked before ToWire, so no object is exported and counted for a reply that is
  // never sent.
  if (outcome.hresult == S_OK && ReplyTooLarge(outcome.result, outValues)) {
    reply.hresult = E_OUTOFMEMORY;  // the client would refuse the frame
  } else if (outcome.hresult == S_OK) {
    reply.values.push_back(ToWire(connection, outcome.result));
    for (const ServerVariant& value : outValues) reply.values.push_back(ToWire(connection, value));
  }
  Send(connection, reply);
}

WireVariant ServerState::ToWire(ServerConnection* connection, const ServerVariant& value) {
  // A null object goes out as 0; any other object is exported, which counts one more reference for
  // this connection.
  return value.MapObject<uint32_t>([this, connection](const ObjectRef& object) {
    return object ? Export(connection, object) : 0u;
  });
}

uint32_t ServerState::Export(ServerConnection* connection, const ObjectRef& object) {
  // An object keeps its first number for life, so sending it again to any connection reuses that
  // number.
  uint32_t id = object->ExportId();
  if (id == 0) {
    id = m_nextObjectId++;
    if (m_nextObjectId == 0) m_nextObjectId = 1;  // 0 means no object
    object->m_exportId = id;
  }
  ExportedObject& exported = m_objects[id];
  // An object whose references fell to zero but that the server still holds comes back under its
  // old number here.
  if (!exported.object) exported.object = object;
  // Each export is one reference, so a client releases once for every time it received the object.
  exported.references += 1;
  connection->references[id] += 1;
  return id;
}

void ServerState::Release(ServerConnection* connection, uint32_t objectId, uint32_t count) {
  auto held = connection->references.find(objectId);
  if (held == connection->references.end()) return;  // not this client's: nothing to drop
  // The count is clamped to what this client holds: a count of 5 against 3 held drops 3.
  count = std::min(count, held->second);
  held->second -= count;
  if (held->second == 0) connection->references.erase(held);
  // The entry is present because this connection's references are part of the object's total.
  auto exported = m_objects.find(objectId);
  exported->second.references -= count;
  if (exported->second.references > 0) return;
  // Out of the table first: the destructor may call back into the server.
  ObjectRef last = std::move(exported->second.object);
  m_objects.erase(exported);
  // If other owners remain, the object outlives this reset; it is destroyed here only when this
  // was its last holder.
  last.reset();
}

void ServerState::Close(uint64_t connectionId) {
  auto found = m_connections.find(connectionId);
  if (found == m_connections.end()) return;
  // The connection is moved out of the map first, so later frames and reentrant calls for this id
  // find no connection.
  std::unique_ptr<ServerConnection> connection = std::move(found->second);
  m_connections.erase(found);
  if (connection->watchedEvents != 0) MessageLoop::Current().RemoveWatch(connection->fd);
  ::close(connection->fd);
  // The references are copied first because Release erases entries from connection->references
  // during the loop.
  const std::vector<std::pair<uint32_t, uint32_t>> held(connection->references.begin(),
                                                        connection->references.end());
  // Every reference the client still held is dropped at once, so its objects go unless other
  // connections hold them.
  for (const auto& [objectId, count] : held) Release(connection.get(), objectId, count);
}

void ServerState::Lock() { m_lockCount += 1; }

void ServerState::Unlock() {
  m_lockCount -= 1;
  // The callback fires only when the count reaches exactly zero, and never during shutdown.
  if (m_lockCount == 0 && !m_shuttingDown && m_unlockedCallback) {
    // The callback is copied before the call, so it may replace or clear m_unlockedCallback while
    // it runs.
    const std::function<void()> callback = m_unlockedCallback;
    callback();
  }
}

}  // namespace platform
