/*
 * Exposes the machine identifier and the numbered identifier list through machver calls, turning
 * the results into BStr values and 0/1 answers.
 */
#include "engine/sys_mach.h"

#include "machver/machine_id.h"

namespace engine {

int32_t CSysMach::GetID(platform::BStr* id) {
  std::string text = machver::GetMachineId();
  *id = platform::BStr(text);
  // The identifier is written even when empty; an empty one answers 1.
  return text.empty() ? 1 : 0;
}

int32_t CSysMach::SetID(const platform::BStr& id) {
  if (id.IsNull()) return 1;
  return machver::SetMachineId(id.Text()) ? 0 : 1;
}

int32_t CSysMach::GetItemID(platform::BStr* id, int32_t index) {
  std::string text;
  bool found = machver::GetMachineIdsEntry(index, &text);
  *id = platform::BStr(found ? text : "unknown");
  return found ? 0 : 1;
}

platform::BStr CSysMach::getNameItemID(int32_t index) {
  // Indexes of 256 and above answer an empty string without a lookup; a missing entry below that
  // gives "unknown".
  if (index >= 256) return platform::BStr("");
  std::string text;
  return platform::BStr(machver::GetMachineIdsEntry(index, &text) ? text : "unknown");
}

platform::BStr CSysMach::getNameID() { return platform::BStr(machver::GetMachineId()); }

const platform::DispatchTableBase& CSysMach::Table() const {
  static const platform::DispatchTable<CSysMach> kTable{
      {"GetID", &CSysMach::GetID},         {"SetID", &CSysMach::SetID},
      {"GetItemID", &CSysMach::GetItemID}, {"getNameItemID", &CSysMach::getNameItemID},
      {"getNameID", &CSysMach::getNameID},
  };
  return kTable;
}

}  // namespace engine
