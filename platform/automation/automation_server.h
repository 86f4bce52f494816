// AutomationServer: the class factories of a server program and the calls of its clients.
//
// A program makes one AutomationServer on its main thread, registers a factory for each class
// it serves, and runs the main thread's message loop:
//
//   platform::AutomationServer server;
//   server.SetUnlockedCallback([] { platform::PostQuitMessage(0); });
//   server.RegisterClassObject(kClsid, [&server] { return std::make_shared<CVeltra>(server); });
//   platform::MessageLoop::Current().Run();
//
// Each registered class listens on a socket of its account (class_socket.h). Clients connect,
// ask the factory for an instance and call its methods; every call runs on the main thread
// inside the message loop, one at a time, among the window messages.
//
// Order. Calls and messages go into the main thread's one queue and are handled in queue
// order. A call is queued when its whole frame has been read, a message from another
// process when the loop reads its datagram, a message from this process when it is posted.
// While the thread waits, each arrival is queued at once: arrival order. What arrives while
// the thread is busy is queued, when the loop looks again, in the order the sockets became
// ready (except that the message socket comes first when the loop read from it in its
// previous look), every call of one connection and every message of one sender in order.
// So a client that posts a message and then calls gets them handled in that order, and a
// reply comes before anything the client does after it. A method that runs a nested message
// loop (a modal wait) sees the window messages that arrive meanwhile, but no other call:
// calls that arrive then run after it, in their order.
//
// Objects: the factory's instance and every object a method returns are held for the client
// that received them, one reference per reception; a client's release, or the end of its
// connection (the client ended or was killed), lets go of them. ObjectCount() tells how many
// distinct objects clients hold. The server lock count (ServerLock, taken by the objects whose
// class keeps the program alive) calls the unlocked callback each time it falls to zero; the
// program then decides whether to end.
//
// Peers: every connection is checked with the peer's credentials against the class's access
// descriptor (class_access.h; by default the system, the administrators and the server's own
// user); a peer it does not admit is answered E_ACCESSDENIED and closed at once. A connection that
// sends a malformed frame, or more than the caps of server_state.h, is closed; its objects are let
// go like those of a client that ended. Neither affects other clients.
//
// A program started by activation shares none of its client's standard streams and runs in a
// session of its own: activation starts it detached (activation_linux.cpp).
//
// Main thread only (the thread that made the server), including ServerLock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/automation/dispatch_object.h"
#include "platform/result.h"

namespace platform {

class ServerState;

class AutomationServer {
 public:
  // Makes an instance for a new client; a null result fails the client's creation.
  using ClassFactory = std::function<ObjectRef()>;

  // Serves the current host root (FRESHLINE_ROOT).
  AutomationServer();
  // Stops listening, closes every connection and lets go of every object, without calling
  // the unlocked callback.
  ~AutomationServer();
  AutomationServer(const AutomationServer&) = delete;
  AutomationServer& operator=(const AutomationServer&) = delete;

  // Starts serving a class. ERROR_INVALID_PARAMETER for a malformed class identifier,
  // ERROR_ALREADY_EXISTS when this server or another process serves it already, or the
  // socket's error.
  Status RegisterClassObject(const std::string& clsid, ClassFactory factory);
  // Stops accepting clients for the class; connected clients keep their objects.
  void RevokeClassObject(const std::string& clsid);

  int32_t LockCount() const;
  // Runs on the main thread each time the lock count falls to zero. It may post messages
  // and quit the loop; it must not destroy the server.
  void SetUnlockedCallback(std::function<void()> callback);
  // Distinct objects that clients hold, and connected clients.
  size_t ObjectCount() const;
  size_t ConnectionCount() const;

 private:
  friend class ServerLock;
  std::shared_ptr<ServerState> m_state;
};

// Holds the server lock count up while it exists (a member of an object that keeps the
// program alive). Harmless when it outlives the server.
class ServerLock {
 public:
  explicit ServerLock(AutomationServer& server);
  ~ServerLock();
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;

 private:
  std::weak_ptr<ServerState> m_state;
};

}  // namespace platform
