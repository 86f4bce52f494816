// The client side of automation: proxies of objects that live in a server process.
//
//   platform::Result<platform::RemoteObjectPtr> engine = platform::CreateObject("VELTRA");
//   if (!engine) return engine.code();                 // REGDB_E_CLASSNOTREG, ...
//   platform::InvokeResult sys = (*engine)->Invoke(3, {"Sys.Cls"});       // GetObject
//   if (!sys || !sys.value.Object()) return 1;                             // error or null
//   platform::RemoteObjectPtr cls = sys.value.Object();
//   std::vector<platform::Variant> args{platform::Variant::Out(), "upgrades", 0};
//   platform::InvokeResult item = cls->Invoke(4, args);  // GetItemEx: args[0] is the text
//
// A RemoteObject stands for one reference to a server object; destroying the proxy releases
// it. The proxies made from one creation (the object and whatever its methods return) share
// one connection to the server, and calls on them run one at a time: a call blocks its
// thread until the reply, without a deadline. A server that ends is noticed at once: the
// call in progress answers RPC_E_SERVER_DIED and every later call RPC_E_DISCONNECTED.
// Proxies may be used and destroyed on any thread; threads that want to call at the same
// time make objects of their own (each CreateObject opens its own connection). A program
// must not call a class that its own thread serves: that thread cannot answer while it waits.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "platform/result.h"
#include "platform/win_codes.h"

namespace platform {

class ClientConnection;
class RemoteObject;
using RemoteObjectPtr = std::shared_ptr<RemoteObject>;

// The values of a call on the client's side: objects are proxies (a null pointer is a null
// object). An object passed as an argument must come from the same creation (the same
// server connection).
using Variant = BasicVariant<RemoteObjectPtr>;

// What a call answers: S_OK and the method's result (VT_EMPTY for a method without one), or
// an automation error: DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH
// (argumentError: the index of the argument, 0 for the first), DISP_E_EXCEPTION,
// E_INVALIDARG (arguments beyond the frame caps of automation_wire.h: more than 64, or about
// 4 MiB in all; nothing is sent), E_OUTOFMEMORY (the results would not fit a frame),
// RPC_E_SERVER_DIED, RPC_E_DISCONNECTED.
struct InvokeResult {
  int32_t hresult = S_OK;
  uint32_t argumentError = 0;
  Variant value;

  bool ok() const { return hresult == S_OK; }
  explicit operator bool() const { return ok(); }
};

class RemoteObject {
 public:
  // Made by CreateObject and by calls that return objects.
  RemoteObject(std::shared_ptr<ClientConnection> connection, uint32_t objectId);
  ~RemoteObject();
  RemoteObject(const RemoteObject&) = delete;
  RemoteObject& operator=(const RemoteObject&) = delete;

  // Calls the method with this dispatch id (first argument first). By-reference arguments
  // (Variant::Out) receive their new values when the call succeeds.
  InvokeResult Invoke(int32_t dispatchId, std::span<Variant> arguments);
  // For calls without out parameters.
  InvokeResult Invoke(int32_t dispatchId, std::initializer_list<Variant> arguments = {});
  // The dispatch id of a method name (compared ignoring case); DISP_E_UNKNOWNNAME when the
  // class has no such method.
  Result<int32_t> GetIDOfName(std::string_view name);

 private:
  std::shared_ptr<ClientConnection> m_connection;
  const uint32_t m_objectId;
};

// The name of an automation result ("DISP_E_MEMBERNOTFOUND"), or "0x" and eight hexadecimal
// digits for a code without one (automation_errors.cpp).
std::string AutomationErrorName(int32_t hresult);
// What an automation error means, as one sentence for the user ("The class is not
// registered."), the text the programs put after "Error: " in their messages. A code the
// layer does not know is described by its number.
std::string AutomationErrorDescription(int32_t hresult);

// Creates an object by ProgID (activation.cpp): looks up the class, connects to its running
// server, or starts the server registered as LocalServer32 with "-Embedding" appended and
// waits up to 20 s (of the suite's time) until it listens. A started server that ends at once
// because another instance runs is fine: the wait goes on for the running one while any
// process of that program lives. REGDB_E_CLASSNOTREG when the ProgID or its server is not
// registered, CO_E_SERVER_EXEC_FAILURE when the server cannot be started or does not listen
// in time, E_ACCESSDENIED when the server is not the account whose directory holds its
// socket or its class's access descriptor refuses this caller (class_access.h),
// E_FAIL when the server makes no instance, RPC_E_SERVER_DIED when it ends meanwhile.
Result<RemoteObjectPtr> CreateObject(std::string_view progId);

// Creates an instance from the server that runs for a class (canonical class identifier),
// starting none: ERROR_FILE_NOT_FOUND when no server listens; otherwise as CreateObject.
Result<RemoteObjectPtr> CreateObjectFromRunningServer(const std::string& clsid);

}  // namespace platform
