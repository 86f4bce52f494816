// The names and the descriptions of automation results. One table holds both, so every code
// the layer answers has a name for logs and a sentence for the user. The sentences are this
// suite's own wording of what each failure means to someone reading an error box.
#include <cstdio>
#include <string>

#include "platform/automation/automation_client.h"

namespace platform {
namespace {

// One row: the code, its symbolic name for logs, and the sentence for the user.
struct AutomationErrorText {
  int32_t code;
  const char* name;
  const char* description;
};

// Rows are searched in order and the first matching code wins; a code absent here gets the
// hexadecimal fallbacks below.
constexpr AutomationErrorText kErrorTexts[] = {
    {S_OK, "S_OK", "The operation succeeded."},
    {E_FAIL, "E_FAIL", "The operation failed for an unspecified reason."},
    {E_UNEXPECTED, "E_UNEXPECTED", "An unexpected failure occurred."},
    {E_NOTIMPL, "E_NOTIMPL", "The operation is not implemented."},
    {E_NOINTERFACE, "E_NOINTERFACE", "The object does not offer the requested interface."},
    {E_POINTER, "E_POINTER", "A required reference was missing."},
    {E_INVALIDARG, "E_INVALIDARG", "One or more arguments are not valid."},
    {E_ACCESSDENIED, "E_ACCESSDENIED", "Access to the object was refused."},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "There was not enough memory to complete the operation."},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION", "The class cannot be aggregated."},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE",
     "The server does not make objects of the requested class."},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG", "The class is not registered."},
    {CO_E_SERVER_EXEC_FAILURE, "CO_E_SERVER_EXEC_FAILURE",
     "The server program could not be started or did not answer in time."},
    {RPC_E_DISCONNECTED, "RPC_E_DISCONNECTED",
     "The connection to the object's server has been lost."},
    {RPC_E_SERVER_DIED, "RPC_E_SERVER_DIED", "The server ended while the call was in progress."},
    {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE", "The interface is not known."},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND", "The object has no such member."},
    {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND", "A named argument was not found."},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH", "An argument has the wrong type."},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME", "The object knows no member of that name."},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION", "The called method failed with an exception."},
    {DISP_E_OVERFLOW, "DISP_E_OVERFLOW", "A value does not fit the type it was converted to."},
    {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT",
     "The method was called with the wrong number of arguments."},
    {MK_E_UNAVAILABLE, "MK_E_UNAVAILABLE", "The object is not available."},
};

// A linear scan, which is enough for a table this size. Null means the code is unknown, and both
// public functions then fall back to HexCode.
const AutomationErrorText* FindErrorText(int32_t hresult) {
  for (const AutomationErrorText& text : kErrorTexts) {
    if (text.code == hresult) return &text;
  }
  return nullptr;
}

// Cast to unsigned so that a failure code prints as eight hex digits, not with a sign: -1 becomes
// "0xFFFFFFFF". The 11 characters with the terminator fit the 16-byte buffer.
std::string HexCode(int32_t hresult) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hresult));
  return text;
}

}  // namespace

// Example: E_INVALIDARG gives "E_INVALIDARG"; an unlisted code gives its hexadecimal form.
std::string AutomationErrorName(int32_t hresult) {
  const AutomationErrorText* text = FindErrorText(hresult);
  return text ? text->name : HexCode(hresult);
}

// Example: an unlisted code 0x80001234 gives "The operation failed with error 0x80001234."
std::string AutomationErrorDescription(int32_t hresult) {
  const AutomationErrorText* text = FindErrorText(hresult);
  return text ? text->description : "The operation failed with error " + HexCode(hresult) + ".";
}

}  // namespace platform
