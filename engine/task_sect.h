// CTaskSect: the execution of one section of the machine version file, named by the section,
// made by "Sys.Cls" Exec. Setters on the main thread before Start; the rest as CTask.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "engine/task.h"

namespace engine {

class CTaskSect : public CTask {
 public:
  // With a name: the section and the task name. Without: the section of (class, index) in
  // the engine data, when there is one. 1 when a name was set, 0 otherwise.
  int32_t SetSection(const std::optional<std::string>& name);
  void SetClass(const std::string& className) { pszClass = className; }
  // Accepts 0 to 255; returns 0 and keeps the index otherwise.
  int32_t SetIndex(int32_t index);

  int32_t DoTask() override;
  void DoCancel() override {}
  std::string GetStatus() const override;
  int32_t OnNotify(uint32_t event, int32_t value) override;

 private:
  std::atomic<int32_t> m_files{0};
  int32_t iClass = -1;
  std::string pszClass;
  std::string sSect;
};

}  // namespace engine
