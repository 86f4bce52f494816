/*
 * Maps each event code to the text of its constant's name through a fixed table, which
 * NotifyCodeName scans from the start.
 */
#include "engine/transfer/notify_codes.h"

namespace engine {
namespace {

// name points at a string literal, so the pointer NotifyCodeName returns stays valid for the whole
// program and must not be freed.
struct NamedCode {
  uint32_t code;
  const char* name;
};

// #code stringizes the argument, so each entry's text is spelled exactly as the constant it holds
// and cannot drift from it.
#define FRESHLINE_NAMED_CODE(code) \
  { code, #code }

// The header gives every code a distinct value, so at most one entry matches and the order of
// entries changes no answer.
constexpr NamedCode kNamedCodes[] = {
    FRESHLINE_NAMED_CODE(VRE_notifyCheck),
    FRESHLINE_NAMED_CODE(VRE_notifyStart),
    FRESHLINE_NAMED_CODE(VRE_notifyStartSession),
    FRESHLINE_NAMED_CODE(VRE_notifyConnected),
    FRESHLINE_NAMED_CODE(VRE_notifyBytesRead),
    FRESHLINE_NAMED_CODE(VRE_notifyBytesReadTotal),
    FRESHLINE_NAMED_CODE(VRE_notifyBytesWritten),
    FRESHLINE_NAMED_CODE(VRE_notifyBytesWrittenTotal),
    FRESHLINE_NAMED_CODE(VRE_notifyEndTransfer),
    FRESHLINE_NAMED_CODE(VRE_notifyEndError),
    FRESHLINE_NAMED_CODE(VRE_notifyEndSession),
    FRESHLINE_NAMED_CODE(VRE_notifyEndSuccess),
    FRESHLINE_NAMED_CODE(VRE_notifyEnd),
    FRESHLINE_NAMED_CODE(VRE_notifyFileGet),
    FRESHLINE_NAMED_CODE(VRE_notifyFilePut),
    FRESHLINE_NAMED_CODE(VRE_notifyDirItem),
    FRESHLINE_NAMED_CODE(VRE_notifyDirGet),
    FRESHLINE_NAMED_CODE(VRE_notifyUpdateStart),
    FRESHLINE_NAMED_CODE(VRE_notifyUpdateSuccess),
    FRESHLINE_NAMED_CODE(VRE_notifyUpdateError),
    FRESHLINE_NAMED_CODE(VRE_notifyPutFileStart),
    FRESHLINE_NAMED_CODE(VRE_notifyPutFileSuccess),
    FRESHLINE_NAMED_CODE(VRE_notifyPutFileError),
    FRESHLINE_NAMED_CODE(VRE_notifyGetFileStart),
    FRESHLINE_NAMED_CODE(VRE_notifyGetFileSuccess),
    FRESHLINE_NAMED_CODE(VRE_notifyGetFileError),
    FRESHLINE_NAMED_CODE(VRE_notifyGetFilesStart),
    FRESHLINE_NAMED_CODE(VRE_notifyGetFilesSuccess),
    FRESHLINE_NAMED_CODE(VRE_notifyGetFilesError),
    FRESHLINE_NAMED_CODE(VRE_notifyExecStart),
    FRESHLINE_NAMED_CODE(VRE_notifyExecSuccess),
    FRESHLINE_NAMED_CODE(VRE_notifyExecError),
    FRESHLINE_NAMED_CODE(VRE_notifyMachStart),
    FRESHLINE_NAMED_CODE(VRE_notifyMachSuccess),
    FRESHLINE_NAMED_CODE(VRE_notifyMachError),
    FRESHLINE_NAMED_CODE(VRE_notifyAutoStart),
    FRESHLINE_NAMED_CODE(VRE_notifyAutoSuccess),
    FRESHLINE_NAMED_CODE(VRE_notifyAutoError),
};

#undef FRESHLINE_NAMED_CODE

}  // namespace

// Linear scan of 38 entries; for example, 0x404 finds the fifth entry and returns
// "VRE_notifyBytesRead".
const char* NotifyCodeName(uint32_t code) {
  for (const NamedCode& named : kNamedCodes) {
    if (named.code == code) return named.name;
  }
  // Values between the groups, such as 0x40D or 0x4004, end here.
  return nullptr;
}

}  // namespace engine
