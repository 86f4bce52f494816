// CSysInfo ("Sys.Info"): the constant information and status queries. No state; main thread.
#pragma once

#include <string>

#include "platform/automation/dispatch_table.h"

namespace engine {

// The information text of a type ("throughput", "version"; any letter case); false and ""
// for another type.
bool DoInfo(const std::string& type, std::string* text);
// "ok" for "connection", "poll", "scan" and "update" (any letter case); false and "nak" else.
bool DoStat(const std::string& type, std::string* text);

class CSysInfo : public platform::DispatchObject {
 public:
  int32_t Get(platform::BStr* text, const platform::BStr& type);
  int32_t GetStatus(platform::BStr* text, const platform::BStr& type);
  const platform::DispatchTableBase& Table() const override;
};

}  // namespace engine
