// DispatchObject: an object that a server program offers to automation clients.
//
// A class derives from DispatchObject and answers its dispatch table (dispatch_table.h), whose
// n-th method has dispatch id n. Objects are held by ObjectRef (a shared pointer): the server
// keeps one reference for every reference a client holds, and the object goes when the last
// holder lets go; its destructor then runs on the server's main thread. Objects are made and
// called on the server's main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/win_codes.h"

namespace platform {

class DispatchObject;
class DispatchTableBase;
using ObjectRef = std::shared_ptr<DispatchObject>;

// The values of a call on the server's side: object references are the objects themselves.
using ServerVariant = BasicVariant<ObjectRef>;

// What a call answers: S_OK with the method's result (VT_EMPTY for a method without one), or
// an automation error; for DISP_E_TYPEMISMATCH `argumentError` is the index of the argument
// (0 for the first).
struct InvokeOutcome {
  int32_t hresult = S_OK;
  uint32_t argumentError = 0;
  ServerVariant result;
};

class DispatchObject {
 public:
  virtual ~DispatchObject() = default;
  // The class's table; the same table for every object of the class.
  virtual const DispatchTableBase& Table() const = 0;

  // The object's number on the wire, given when a client first receives it (0 before).
  uint32_t ExportId() const { return m_exportId; }

 private:
  friend class ServerState;
  uint32_t m_exportId = 0;
};

// The methods of a class by position. `arguments` holds the call's arguments, first
// argument first; the by-reference ones receive their new values.
class DispatchTableBase {
 public:
  virtual ~DispatchTableBase() = default;

  virtual InvokeOutcome Invoke(DispatchObject& object, int32_t dispatchId,
                               std::vector<ServerVariant>& arguments) const = 0;
  // The dispatch id of a method name compared ignoring ASCII case; none when unknown.
  std::optional<int32_t> IdOfName(std::string_view name) const;
  size_t Size() const { return m_names.size(); }

 protected:
  std::vector<std::string> m_names;  // m_names[n - 1] names dispatch id n
};

}  // namespace platform
