// CSysCls ("Sys.Cls"): the classes, sections and items of the machine version file, their
// tests, and the starting, addressing and cancelling of their execution and of the machine
// version task. No state of its own (everything is the core's); main thread.
#pragma once

#include "platform/automation/dispatch_table.h"

namespace engine {

class CSysCls : public platform::DispatchObject {
 public:
  int32_t SetActive(const platform::BStr& cls, int32_t flag);
  int32_t GetActive(const platform::BStr& cls);
  int32_t Exec(const platform::BStr& cls, int32_t index);
  int32_t GetItemEx(platform::BStr* text, const platform::BStr& cls, int32_t index);
  int32_t GetItem(platform::BStr* name, platform::BStr* desc, platform::BStr* url,
                  const platform::BStr& cls, int32_t index);
  int32_t GetItemKey(platform::BStr* value, const platform::BStr& key, const platform::BStr& cls,
                     int32_t index);
  platform::BStr getItemString(const platform::BStr& cls, int32_t index, const platform::BStr& key);
  platform::ObjectRef getItems(const platform::BStr& cls, int32_t index);
  int32_t Update();
  int32_t ExecGetStatus(platform::BStr* text, const platform::BStr& cls, int32_t index);
  int32_t ExecCancel(const platform::BStr& cls, int32_t index);
  int32_t Check(const platform::BStr& cls, int32_t index);
  int32_t ExecNotify(const platform::BStr& cls, int32_t index, int32_t window, int32_t message);
  int32_t UpdateNotify(int32_t window, int32_t message);
  int32_t UpdateCancel();
  int32_t CheckOS(const platform::BStr& cls, int32_t index);
  int32_t CheckDepends(const platform::BStr& cls, int32_t index, const platform::BStr& key);
  const platform::DispatchTableBase& Table() const override;
};

}  // namespace engine
