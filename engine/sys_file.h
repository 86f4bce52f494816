// CSysFile ("Sys.File") and CSysFiles ("Sys.Files"): transfers named by their URL, each run as
// a task; the methods only start, address and query tasks. No state; main thread.
#pragma once

#include "platform/automation/dispatch_table.h"

namespace engine {

class CSysFile : public platform::DispatchObject {
 public:
  int32_t Cancel(const platform::BStr& url);
  int32_t GetDir(const platform::BStr& fileLocal, const platform::BStr& url,
                 const platform::BStr& user, const platform::BStr& password);
  int32_t Get(const platform::BStr& fileLocal, const platform::BStr& url,
              const platform::BStr& user, const platform::BStr& password);
  int32_t GetStatus(platform::BStr* status, const platform::BStr& url);
  int32_t Notify(const platform::BStr& url, int32_t window, int32_t message);
  int32_t Put(const platform::BStr& fileLocal, const platform::BStr& url,
              const platform::BStr& user, const platform::BStr& password);
  const platform::DispatchTableBase& Table() const override;
};

// Get and Cancel answer 1 for success here, the other way round from CSysFile.
class CSysFiles : public platform::DispatchObject {
 public:
  int32_t Cancel(const platform::BStr& url);
  int32_t GetStatus(platform::BStr* status, const platform::BStr& url);
  int32_t Get(const platform::BStr& dirLocal, const platform::BStr& url, const platform::BStr& user,
              const platform::BStr& password);
  int32_t Notify(const platform::BStr& url, int32_t window, int32_t message);
  const platform::DispatchTableBase& Table() const override;
};

}  // namespace engine
