// ServerState: what an AutomationServer keeps, shared with the tasks and watches it gives the
// message loop (they hold it weakly, so a server that is gone ends them quietly). Internal
// to the automation facility; main thread only.
//
// Every frame a connection delivers becomes one task in the loop's queue, so calls take their
// place among window messages; the end of a connection is queued the same way, after its
// last frame. Connections are refused beyond these caps, which no well-behaved client
// reaches: frames waiting to be handled, their bytes, and replies waiting to be sent.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/automation/automation_server.h"
#include "platform/automation/automation_wire.h"
#include "platform/automation/class_access.h"
#include "platform/automation/class_socket.h"

namespace platform {

constexpr size_t kMaxPendingFrames = 65536;
constexpr size_t kMaxPendingBytes = 4 * kMaxFrameSize;
constexpr size_t kMaxOutboxBytes = 4 * kMaxFrameSize;

// What a frame waiting in the queue is counted as against kMaxPendingBytes.
inline size_t PendingSize(const Frame& frame) {
  size_t bytes = 32 + frame.name.size();
  for (const WireVariant& value : frame.values) bytes += 16 + value.String().Text().size();
  return bytes;
}

struct ServerConnection {
  uint64_t id = 0;
  int fd = -1;
  std::shared_ptr<const AutomationServer::ClassFactory> factory;
  FrameReader reader;
  std::vector<uint8_t> outbox;  // reply bytes the socket did not take yet
  uint32_t watchedEvents = 0;   // what the loop watches for now (0: no watch)
  bool inputEnded = false;      // end of stream, error or malformed frame: only the close is left
  size_t pendingFrames = 0;
  size_t pendingBytes = 0;
  std::unordered_map<uint32_t, uint32_t> references;  // object number -> references held
};

struct ServedClass {
  ClassListener listener;
  std::shared_ptr<const AutomationServer::ClassFactory> factory;
  SecurityDescriptor access;  // who may connect (class_access.h), read when serving began
};

struct ExportedObject {
  ObjectRef object;
  uint32_t references = 0;  // over all connections
};

class ServerState : public std::enable_shared_from_this<ServerState> {
 public:
  ServerState(std::string root, uint32_t threadId);

  // ---- Sockets (automation_server_linux.cpp).
  Status Listen(const std::string& clsid, AutomationServer::ClassFactory factory);
  void StopListening(const std::string& clsid);
  void Shutdown();
  // Sends a frame on a connection, keeping what the socket does not take for later.
  void Send(ServerConnection* connection, const Frame& frame);
  // Stops reading a connection and queues its close behind its frames.
  void EndInput(ServerConnection* connection);

  // ---- Requests and objects (server_requests.cpp).
  // Handles one frame of a connection (none: its close), in queue order.
  void Handle(uint64_t connectionId, std::optional<Frame> frame);
  void Lock();
  void Unlock();

  const std::string m_root;
  const uint32_t m_threadId;
  std::map<std::string, ServedClass> m_classes;  // by canonical class identifier
  std::unordered_map<uint64_t, std::unique_ptr<ServerConnection>> m_connections;
  std::unordered_map<uint32_t, ExportedObject> m_objects;  // by object number
  int32_t m_lockCount = 0;
  std::function<void()> m_unlockedCallback;
  bool m_shuttingDown = false;

 private:
  void Accept(const std::string& clsid);
  void OnConnectionReady(uint64_t connectionId, uint32_t events);
  void ReadFrames(ServerConnection* connection);
  void Flush(ServerConnection* connection);
  void UpdateWatch(ServerConnection* connection);
  void Queue(ServerConnection* connection, std::optional<Frame> frame);

  void HandleOne(uint64_t connectionId, const std::optional<Frame>& frame);
  void Process(ServerConnection* connection, const Frame& frame);
  void Reply(ServerConnection* connection, const Frame& request, const InvokeOutcome& outcome,
             const std::vector<ServerVariant>& outValues);
  void Invoke(ServerConnection* connection, const Frame& request);
  uint32_t Export(ServerConnection* connection, const ObjectRef& object);
  WireVariant ToWire(ServerConnection* connection, const ServerVariant& value);
  void Release(ServerConnection* connection, uint32_t objectId, uint32_t count);
  void Close(uint64_t connectionId);

  uint32_t m_nextObjectId = 1;
  uint64_t m_nextConnectionId = 1;
  bool m_inCall = false;
  std::deque<std::pair<uint64_t, std::optional<Frame>>> m_deferred;  // arrived during a call
};

}  // namespace platform
